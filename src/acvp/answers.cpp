#include "acvp/answers.h"

#include <cstdio>
#include <string_view>

#include <openssl/crypto.h>

namespace {

constexpr std::size_t master_secret_len = 48;

byte_span span_of(std::string_view label) {
    return {reinterpret_cast<const unsigned char*>(label.data()), label.size()};
}

// Upper-case hex, as ACVP writes it.
std::string hex_of(const unsigned char* bytes, std::size_t len) {
    std::string hex(2 * len + 1, '\0');
    std::size_t written = 0;
    OPENSSL_buf2hexstr_ex(hex.data(), hex.size(), &written, bytes, len, '\0');
    hex.resize(2 * len);
    return hex;
}

// The two PRF calls of one test; `out` is the master secret followed by the key block.
bool derive_test(const tls_prf_set& prf, acvp_kdf kdf, const acvp_group& group,
                 const acvp_test& test, byte_string& out, const char* req_path,
                 std::int64_t vs_id) {
    unsigned char* master = out.data();
    const prf_call master_call =
        kdf == acvp_kdf::tls_components
            ? prf_call{group.digest,
                       group.span(test.pre_master_secret),
                       {span_of("master secret"), group.span(test.client_hello_random),
                        group.span(test.server_hello_random)},
                       master,
                       master_secret_len}
            : prf_call{group.digest,
                       group.span(test.pre_master_secret),
                       {span_of("extended master secret"), group.span(test.session_hash), {}},
                       master,
                       master_secret_len};
    const prf_call key_block_call{
        group.digest,
        {master, master_secret_len},
        {span_of("key expansion"), group.span(test.server_random), group.span(test.client_random)},
        master + master_secret_len,
        group.key_block_len};
    const prf_call* failed = !tls_prf(prf, master_call)      ? &master_call
                             : !tls_prf(prf, key_block_call) ? &key_block_call
                                                             : nullptr;
    if (failed != nullptr) {
        std::fprintf(stderr,
                     "%s: vsId %lld tgId %lld tcId %lld: the library's TLS PRF refused the "
                     "derivation\n",
                     req_path, static_cast<long long>(vs_id), static_cast<long long>(group.tg_id),
                     static_cast<long long>(test.tc_id));
        report_prf_failure(*failed);
        return false;
    }
    return true;
}

} // namespace

std::optional<ordered_json> answer_vector_set(const tls_prf_set& prf, const located_set& request,
                                              const acvp_vector_set& set, const char* req_path) {
    const ordered_json& in = *request.object;
    ordered_json response = ordered_json::object();
    for (const char* key : {"vsId", "algorithm", "mode", "revision"}) {
        response[key] = in[key];
    }
    if (const auto it = in.find("isSample"); it != in.end()) {
        response["isSample"] = *it;
    }
    ordered_json& groups = response["testGroups"] = ordered_json::array();
    byte_string out;
    for (const acvp_group& group : set.groups) {
        ordered_json& g = groups.emplace_back(ordered_json::object());
        g["tgId"] = group.tg_id;
        ordered_json& tests = g["tests"] = ordered_json::array();
        tests.get_ref<ordered_json::array_t&>().reserve(group.tests.size());
        out.resize(master_secret_len + group.key_block_len);
        for (const acvp_test& test : group.tests) {
            if (!derive_test(prf, set.kdf, group, test, out, req_path, set.vs_id)) {
                return std::nullopt;
            }
            ordered_json& t = tests.emplace_back(ordered_json::object());
            t["tcId"] = test.tc_id;
            t["masterSecret"] = hex_of(out.data(), master_secret_len);
            t["keyBlock"] = hex_of(out.data() + master_secret_len, group.key_block_len);
        }
    }
    return response;
}

// The two vector sets of the TLS PRF: kdf-components/tls/1.0 (TLS 1.0 to 1.2) and
// TLS-v1.2/KDF/RFC7627 (the extended master secret). Both answer a master secret and a key block.
#include <algorithm>
#include <array>
#include <string_view>

#include "acvp/vector_set_kind.h"
#include "crypto/probes.h"
#include "crypto/tls_prf.h"
#include "reference/tls_prf.h"

namespace {

constexpr std::size_t master_secret_len = 48;
// NIST asks for at most 1024 bits; far more would only let one test fill memory.
constexpr std::size_t max_key_block_bits = 65536;

constexpr std::array<const char*, 2> outputs = {"masterSecret", "keyBlock"};
constexpr std::array<const char*, 3> sha2_names = {"SHA2-256", "SHA2-384", "SHA2-512"};
constexpr std::array<prf_digest, 3> sha2_digests = {prf_digest::sha256, prf_digest::sha384,
                                                    prf_digest::sha512};

// The places of a test's values. The master secret's seed is one random pair for TLS
// components, or the session hash for the extended master secret.
enum value : std::size_t {
    pre_master_secret,
    client_random,
    server_random,
    client_hello_random,
    server_hello_random,
    session_hash = client_hello_random,
};

// A SHA-2 hashAlg; another is refused as unsupported, or as not fitting TLS 1.2 components.
prf_digest sha2_digest(const ordered_json& g, bool components) {
    const std::string& hash = string_field(g, "hashAlg", "");
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (hash == sha2_names[i]) {
            return sha2_digests[i];
        }
    }
    throw acvp_error("/hashAlg", (components ? quoted(hash) + " does not fit tlsVersion v1.2"
                                             : "unsupported hashAlg " + quoted(hash)) +
                                     " (" + listed(sha2_names) + ")");
}

prf_digest components_digest(const ordered_json& g) {
    const std::string& version = string_field(g, "tlsVersion", "");
    if (version == "v1.0/1.1") {
        if (const std::string& hash = string_field(g, "hashAlg", ""); hash != "SHA-1") {
            throw acvp_error("/hashAlg",
                             quoted(hash) + " does not fit tlsVersion v1.0/1.1 (SHA-1)");
        }
        return prf_digest::md5_sha1;
    }
    if (version != "v1.2") {
        throw acvp_error("/tlsVersion",
                         "unsupported tlsVersion " + quoted(version) + " (v1.0/1.1 or v1.2)");
    }
    return sha2_digest(g, true);
}

void read_lengths(const ordered_json& g, acvp_group& group) {
    group.secret_len = bits_field(g, "preMasterSecretLength", true);
    const std::size_t key_block_len = bits_field(g, "keyBlockLength", false);
    if (key_block_len * 8 > max_key_block_bits) {
        throw acvp_error("/keyBlockLength",
                         std::to_string(key_block_len * 8) + " bits is more than the " +
                             std::to_string(max_key_block_bits) + " this tool answers");
    }
    group.output_lens = {master_secret_len, key_block_len};
}

void read_components_group(const ordered_json& g, acvp_group& group) {
    group.hash = static_cast<int>(components_digest(g));
    read_lengths(g, group);
}

void read_extended_group(const ordered_json& g, acvp_group& group) {
    group.hash = static_cast<int>(sha2_digest(g, false));
    read_lengths(g, group);
}

void read_secret(const ordered_json& t, acvp_group& group, acvp_test& test) {
    const stored_bytes pms = hex_field(t, "preMasterSecret", group.bytes);
    if (pms.len != group.secret_len) {
        throw acvp_error("/preMasterSecret", std::to_string(pms.len * 8) +
                                                 " bits, but preMasterSecretLength is " +
                                                 std::to_string(group.secret_len * 8));
    }
    test.values[pre_master_secret] = pms;
}

void read_components_test(const ordered_json& t, acvp_group& group, acvp_test& test) {
    read_secret(t, group, test);
    test.values[client_hello_random] = hex_field(t, "clientHelloRandom", group.bytes);
    test.values[server_hello_random] = hex_field(t, "serverHelloRandom", group.bytes);
    test.values[client_random] = hex_field(t, "clientRandom", group.bytes);
    test.values[server_random] = hex_field(t, "serverRandom", group.bytes);
}

void read_extended_test(const ordered_json& t, acvp_group& group, acvp_test& test) {
    read_secret(t, group, test);
    test.values[session_hash] = hex_field(t, "sessionHash", group.bytes);
    test.values[client_random] = hex_field(t, "clientRandom", group.bytes);
    test.values[server_random] = hex_field(t, "serverRandom", group.bytes);
}

constexpr char prf_derivation[] = "TLS PRF";

byte_span span_of(std::string_view label) {
    return {reinterpret_cast<const unsigned char*>(label.data()), label.size()};
}

// The master secret's call and then the key block's, into `out`.
bool derive(const fips_run& run, const acvp_group& group, const prf_call& master_call,
            unsigned char* out, const acvp_test& test, const test_place& at) {
    const prf_call key_block_call{master_call.digest,
                                  {out, master_secret_len},
                                  {span_of("key expansion"), group.value(test, server_random),
                                   group.value(test, client_random)},
                                  out + master_secret_len,
                                  group.output_lens[1]};
    const prf_call* failed = !tls_prf(run.prf, master_call)      ? &master_call
                             : !tls_prf(run.prf, key_block_call) ? &key_block_call
                                                                 : nullptr;
    if (failed != nullptr) {
        report_refused(at, prf_derivation);
        report_prf_failure(run.prf, *failed);
        return false;
    }
    return true;
}

bool answer_components_test(const fips_run& run, const acvp_group& group, const acvp_test& test,
                            unsigned char* out, const test_place& at) {
    const prf_call master_call{static_cast<prf_digest>(group.hash),
                               group.value(test, pre_master_secret),
                               {span_of("master secret"), group.value(test, client_hello_random),
                                group.value(test, server_hello_random)},
                               out,
                               master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

bool answer_extended_test(const fips_run& run, const acvp_group& group, const acvp_test& test,
                          unsigned char* out, const test_place& at) {
    const prf_call master_call{
        static_cast<prf_digest>(group.hash),
        group.value(test, pre_master_secret),
        {span_of("extended master secret"), group.value(test, session_hash), {}},
        out,
        master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

// What is registered and generated: NIST's pre-master secret, randoms and tests per group.
constexpr std::array<const char*, 2> version_names = {"v1.0/1.1", "v1.2"};
constexpr std::size_t pre_master_secret_bits = 384;
constexpr std::size_t random_len = 32;
constexpr int tests_per_group = 20;
constexpr std::array<reference::prf_hash, 3> sha2_references = {
    reference::prf_hash::sha2_256, reference::prf_hash::sha2_384, reference::prf_hash::sha2_512};

// The SHA-2 hashAlg values whose PRF the module serves; the others are named in `notes`.
ordered_json served_sha2(const fips_run& run, const char* kind, std::vector<std::string>& notes) {
    ordered_json served = ordered_json::array();
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (fips_serves_tls_prf(run, sha2_digests[i])) {
            served.push_back(sha2_names[i]);
        } else {
            notes.push_back(std::string(kind) + ": hashAlg " + sha2_names[i] +
                            " left out: the FIPS provider does not serve its TLS PRF");
        }
    }
    return served;
}

ordered_json key_block_domain() {
    return ordered_json::array({{{"min", 512}, {"max", 1024}, {"increment", 8}}});
}

ordered_json components_capability(const fips_run& run, std::vector<std::string>& notes) {
    ordered_json versions = ordered_json::array();
    if (fips_serves_tls_prf(run, prf_digest::md5_sha1)) {
        versions.push_back(version_names[0]);
    } else {
        notes.push_back("kdf-components: tlsVersion v1.0/1.1 left out: the FIPS provider does "
                        "not serve the TLS 1.0/1.1 PRF (MD5 and SHA-1); the request files' TLS "
                        "1.0/1.1 groups are answered outside the module");
    }
    ordered_json hashes = served_sha2(run, "kdf-components", notes);
    // A module with the EMS check serves the TLS 1.2 PRF, but not its plain master secret.
    const auto first = std::find(sha2_names.begin(), sha2_names.end(),
                                 hashes.empty() ? "" : hashes[0].get<std::string>());
    if (first != sha2_names.end() &&
        refuses_master_secret_without_ems(
            run.prf, sha2_digests[static_cast<std::size_t>(first - sha2_names.begin())])) {
        notes.push_back("kdf-components: tlsVersion v1.2 left out: the module refuses the TLS 1.2 "
                        "master secret without the extended master secret (an EMS check); the "
                        "extended master secret is TLS-v1.2/KDF/RFC7627's");
        hashes = ordered_json::array();
    }
    if (!hashes.empty()) {
        versions.push_back(version_names[1]);
    }
    if (versions.empty()) {
        return nullptr;
    }
    ordered_json c = {{"algorithm", "kdf-components"},
                      {"mode", "tls"},
                      {"revision", "1.0"},
                      {"tlsVersion", versions}};
    if (!hashes.empty()) {
        c["hashAlg"] = std::move(hashes);
    }
    c["keyBlockLength"] = key_block_domain();
    return c;
}

ordered_json extended_capability(const fips_run& run, std::vector<std::string>& notes) {
    ordered_json hashes = served_sha2(run, "TLS-v1.2/KDF/RFC7627", notes);
    if (hashes.empty()) {
        return nullptr;
    }
    return {{"algorithm", "TLS-v1.2"},
            {"mode", "KDF"},
            {"revision", "RFC7627"},
            {"hashAlg", std::move(hashes)},
            {"keyBlockLength", key_block_domain()}};
}

// A group's tests drawn and answered: the prompt's group gets the inputs, the expected one the
// answers.
void draw_tests(set_draw& draw, reference::tls_prf_case c, ordered_json& prompt,
                ordered_json& expected, std::vector<reference::tls_prf_case>* request_cases) {
    const std::size_t session_hash_len = c.extended ? c.client_hello_random.size() : 0;
    for (int i = 0; i < tests_per_group; ++i) {
        const std::int64_t tc_id = draw.next_tc_id++;
        c.pre_master_secret = draw.bytes(pre_master_secret_bits / 8);
        c.client_hello_random = draw.bytes(c.extended ? session_hash_len : random_len);
        c.server_hello_random = c.extended ? byte_string{} : draw.bytes(random_len);
        c.client_random = draw.bytes(random_len);
        c.server_random = draw.bytes(random_len);
        reference::derive(c);
        ordered_json t = {{"tcId", tc_id}, {"preMasterSecret", upper_hex(c.pre_master_secret)}};
        if (c.extended) {
            t["sessionHash"] = upper_hex(c.client_hello_random);
        } else {
            t["clientHelloRandom"] = upper_hex(c.client_hello_random);
            t["serverHelloRandom"] = upper_hex(c.server_hello_random);
        }
        t["clientRandom"] = upper_hex(c.client_random);
        t["serverRandom"] = upper_hex(c.server_random);
        prompt["tests"].push_back(std::move(t));
        expected["tests"].push_back({{"tcId", tc_id},
                                     {outputs[0], upper_hex(c.keys.master_secret)},
                                     {outputs[1], upper_hex(c.keys.key_block)}});
        if (request_cases != nullptr) {
            request_cases->push_back(c);
        }
    }
}

void generate_components(const ordered_json& capability, set_draw& draw, generated_groups& out) {
    const std::vector<std::size_t> versions = chosen_names(capability, "tlsVersion", version_names);
    const bool v12 = std::find(versions.begin(), versions.end(), 1) != versions.end();
    // The hashes are checked whenever they are given, also where no version uses them.
    const std::vector<std::size_t> hashes = v12 || capability.contains("hashAlg")
                                                ? chosen_names(capability, "hashAlg", sha2_names)
                                                : std::vector<std::size_t>{};
    if (!capability.contains("keyBlockLength")) {
        out.notes.emplace_back("keyBlockLength absent: NIST's default, 832 bits for v1.0/1.1 and "
                               "1024 for v1.2");
    }
    for (const std::size_t v : versions) {
        // TLS 1.0/1.1 has one PRF, which ACVP names SHA-1.
        const std::vector<std::size_t> group_hashes = v == 0 ? std::vector<std::size_t>{0} : hashes;
        for (const std::size_t h : group_hashes) {
            for (const std::size_t bits : key_block_lengths(capability, v == 0 ? 832 : 1024)) {
                const std::int64_t tg_id = draw.next_tg_id++;
                ordered_json prompt = {{"tgId", tg_id},
                                       {"hashAlg", v == 0 ? "SHA-1" : sha2_names[h]},
                                       {"tlsVersion", version_names[v]},
                                       {"keyBlockLength", bits},
                                       {"preMasterSecretLength", pre_master_secret_bits},
                                       {"testType", "AFT"},
                                       {"tests", ordered_json::array()}};
                ordered_json expected = {{"tgId", tg_id}, {"tests", ordered_json::array()}};
                reference::tls_prf_case c;
                c.hash = v == 0 ? reference::prf_hash::md5_sha1 : sha2_references[h];
                c.key_block_len = bits / 8;
                // The request-file format holds TLS 1.0/1.1 and TLS 1.2 with SHA-256 or SHA-384.
                const bool in_request_format = c.hash != reference::prf_hash::sha2_512;
                draw_tests(draw, c, prompt, expected,
                           in_request_format ? &out.request_cases : nullptr);
                out.prompt.push_back(std::move(prompt));
                out.expected.push_back(std::move(expected));
            }
        }
    }
}

void generate_extended(const ordered_json& capability, set_draw& draw, generated_groups& out) {
    constexpr std::array<std::size_t, 3> hash_lens = {32, 48, 64};
    if (!capability.contains("keyBlockLength")) {
        out.notes.emplace_back("keyBlockLength absent: NIST's default, 1024 bits");
    }
    for (const std::size_t h : chosen_names(capability, "hashAlg", sha2_names)) {
        for (const std::size_t bits : key_block_lengths(capability, 1024)) {
            const std::int64_t tg_id = draw.next_tg_id++;
            ordered_json prompt = {
                {"tgId", tg_id},          {"hashAlg", sha2_names[h]},
                {"keyBlockLength", bits}, {"preMasterSecretLength", pre_master_secret_bits},
                {"testType", "AFT"},      {"tests", ordered_json::array()}};
            ordered_json expected = {{"tgId", tg_id}, {"tests", ordered_json::array()}};
            reference::tls_prf_case c;
            c.hash = sha2_references[h];
            c.extended = true;
            c.client_hello_random.resize(hash_lens[h]); // the session hash's length
            c.key_block_len = bits / 8;
            draw_tests(draw, c, prompt, expected, nullptr);
            out.prompt.push_back(std::move(prompt));
            out.expected.push_back(std::move(expected));
        }
    }
}

} // namespace

extern const acvp_kind tls_components_kind = {
    "kdf-components",
    "tls",
    "1.0",
    outputs,
    prf_derivation,
    read_components_group,
    read_components_test,
    answer_components_test,
    components_capability,
    generate_components,
};

extern const acvp_kind extended_master_secret_kind = {
    "TLS-v1.2",          "KDF",
    "RFC7627",           outputs,
    prf_derivation,      read_extended_group,
    read_extended_test,  answer_extended_test,
    extended_capability, generate_extended,
};

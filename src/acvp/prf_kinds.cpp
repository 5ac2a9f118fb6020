// The two vector sets of the TLS PRF: kdf-components/tls/1.0 (TLS 1.0 to 1.2) and
// TLS-v1.2/KDF/RFC7627 (the extended master secret). Both answer a master secret and a key block.
#include <algorithm>
#include <array>
#include <string_view>

#include "acvp/vector_set_kind.h"
#include "acvpjson/acvp_names.h"
#include "crypto/probes.h"
#include "crypto/tls_prf.h"

namespace {

constexpr std::size_t master_secret_len = 48;
// NIST asks for at most 1024 bits; far more would only let one test fill memory.
constexpr std::size_t max_key_block_bits = 65536;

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
prf_digest sha2_digest(const json_value& g, bool components) {
    const std::string_view hash = string_field(g, "hashAlg", "");
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (hash == sha2_names[i]) {
            return sha2_digests[i];
        }
    }
    throw acvp_error("/hashAlg", (components ? quoted(hash) + " does not fit tlsVersion v1.2"
                                             : "unsupported hashAlg " + quoted(hash)) +
                                     " (" + listed(sha2_names) + ")");
}

prf_digest components_digest(const json_value& g) {
    const std::string_view version = string_field(g, "tlsVersion", "");
    if (version == "v1.0/1.1") {
        if (const std::string_view hash = string_field(g, "hashAlg", ""); hash != "SHA-1") {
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

void read_lengths(const json_value& g, acvp_group& group) {
    group.secret_len = bits_field(g, "preMasterSecretLength", true);
    const std::size_t key_block_len = bits_field(g, "keyBlockLength", false);
    if (key_block_len * 8 > max_key_block_bits) {
        throw acvp_error("/keyBlockLength",
                         std::to_string(key_block_len * 8) + " bits is more than the " +
                             std::to_string(max_key_block_bits) + " this tool answers");
    }
    group.output_lens = {master_secret_len, key_block_len};
}

void read_components_group(const json_value& g, acvp_group& group) {
    group.hash = static_cast<int>(components_digest(g));
    read_lengths(g, group);
}

void read_extended_group(const json_value& g, acvp_group& group) {
    group.hash = static_cast<int>(sha2_digest(g, false));
    read_lengths(g, group);
}

void read_secret(const json_value& t, const acvp_group& group, test_values& test) {
    const byte_span pms = hex_field(t, "preMasterSecret");
    if (pms.len != group.secret_len) {
        throw acvp_error("/preMasterSecret", std::to_string(pms.len * 8) +
                                                 " bits, but preMasterSecretLength is " +
                                                 std::to_string(group.secret_len * 8));
    }
    test.values[pre_master_secret] = pms;
}

void read_components_test(const json_value& t, const acvp_group& group, test_values& test) {
    read_secret(t, group, test);
    test.values[client_hello_random] = hex_field(t, "clientHelloRandom");
    test.values[server_hello_random] = hex_field(t, "serverHelloRandom");
    test.values[client_random] = hex_field(t, "clientRandom");
    test.values[server_random] = hex_field(t, "serverRandom");
}

void read_extended_test(const json_value& t, const acvp_group& group, test_values& test) {
    read_secret(t, group, test);
    test.values[session_hash] = hex_field(t, "sessionHash");
    test.values[client_random] = hex_field(t, "clientRandom");
    test.values[server_random] = hex_field(t, "serverRandom");
}

constexpr char prf_derivation[] = "TLS PRF";

byte_span span_of(std::string_view label) {
    return {reinterpret_cast<const unsigned char*>(label.data()), label.size()};
}

// The master secret's call and then the key block's, into `out`.
bool derive(const fips_run& run, const acvp_group& group, const prf_call& master_call,
            unsigned char* out, const test_values& test, const test_place& at) {
    const prf_call key_block_call{
        master_call.digest,
        {out, master_secret_len},
        {span_of("key expansion"), test[server_random], test[client_random]},
        out + master_secret_len,
        group.output_lens[1]};
    const prf_call* failed = !tls_prf(run.prf, master_call)      ? &master_call
                             : !tls_prf(run.prf, key_block_call) ? &key_block_call
                                                                 : nullptr;
    if (failed != nullptr) {
        report_refused(at, prf_derivation);
        report_prf_failure(run.prf, *failed, at.log);
        return false;
    }
    return true;
}

bool answer_components_test(const fips_run& run, const acvp_group& group, const test_values& test,
                            unsigned char* out, const test_place& at) {
    const prf_call master_call{
        static_cast<prf_digest>(group.hash),
        test[pre_master_secret],
        {span_of("master secret"), test[client_hello_random], test[server_hello_random]},
        out,
        master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

bool answer_extended_test(const fips_run& run, const acvp_group& group, const test_values& test,
                          unsigned char* out, const test_place& at) {
    const prf_call master_call{static_cast<prf_digest>(group.hash),
                               test[pre_master_secret],
                               {span_of("extended master secret"), test[session_hash], {}},
                               out,
                               master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

// The SHA-2 hashAlg values whose PRF the module serves, by their index in sha2_names; the others
// are named in `notes`.
std::vector<std::size_t> served_sha2(const fips_run& run, const char* kind,
                                     std::vector<std::string>& notes) {
    std::vector<std::size_t> served;
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (fips_serves_tls_prf(run, sha2_digests[i])) {
            served.push_back(i);
        } else {
            notes.push_back(std::string(kind) + ": hashAlg " + sha2_names[i] +
                            " left out: the FIPS provider does not serve its TLS PRF");
        }
    }
    return served;
}

// The capability's head, its name, and then what the kind adds.
json_value capability_of(const kind_name& name, const json_build& b) {
    json_value c(rapidjson::kObjectType);
    b.add(c, "algorithm", name.algorithm);
    b.add(c, "mode", name.mode);
    b.add(c, "revision", name.revision);
    return c;
}

void add_sha2(json_value& c, const std::vector<std::size_t>& hashes, const json_build& b) {
    json_value& list = b.add(c, "hashAlg", json_value(rapidjson::kArrayType));
    for (const std::size_t i : hashes) {
        b.push(list, sha2_names[i]);
    }
}

void add_key_block_domain(json_value& c, const json_build& b) {
    json_value& domain = b.add(c, "keyBlockLength", json_value(rapidjson::kArrayType));
    json_value& range = b.push(domain, json_value(rapidjson::kObjectType));
    b.add(range, "min", 512);
    b.add(range, "max", 1024);
    b.add(range, "increment", 8);
}

json_value components_capability(const fips_run& run, std::vector<std::string>& notes,
                                 json_allocator& alloc) {
    const json_build b{alloc};
    std::vector<const char*> versions;
    if (fips_serves_tls_prf(run, prf_digest::md5_sha1)) {
        versions.push_back(tls_version_names[0]);
    } else {
        notes.push_back("kdf-components: tlsVersion v1.0/1.1 left out: the FIPS provider does "
                        "not serve the TLS 1.0/1.1 PRF (MD5 and SHA-1); the request files' TLS "
                        "1.0/1.1 groups are answered outside the module");
    }
    std::vector<std::size_t> hashes = served_sha2(run, "kdf-components", notes);
    // A module with the EMS check serves the TLS 1.2 PRF, but not its plain master secret.
    if (!hashes.empty() && refuses_master_secret_without_ems(run.prf, sha2_digests[hashes[0]])) {
        // Named by the provider's own setting where it reports one.
        const char* check = module_setting(run, "tls1-prf-ems-check") == 1 ? "tls1-prf-ems-check 1"
                            : module_setting(run, "ems_check") == 1        ? "ems_check 1"
                                                                           : "an EMS check";
        notes.push_back(std::string("kdf-components: tlsVersion v1.2 left out: the module refuses "
                                    "the TLS 1.2 master secret without the extended master "
                                    "secret (") +
                        check + "); the extended master secret is TLS-v1.2/KDF/RFC7627's");
        hashes.clear();
    }
    if (!hashes.empty()) {
        versions.push_back(tls_version_names[1]);
    }
    if (versions.empty()) {
        return {};
    }
    json_value c = capability_of(tls_components_name, b);
    json_value& listed_versions = b.add(c, "tlsVersion", json_value(rapidjson::kArrayType));
    for (const char* v : versions) {
        b.push(listed_versions, v);
    }
    if (!hashes.empty()) {
        add_sha2(c, hashes, b);
    }
    add_key_block_domain(c, b);
    return c;
}

json_value extended_capability(const fips_run& run, std::vector<std::string>& notes,
                               json_allocator& alloc) {
    const json_build b{alloc};
    const std::vector<std::size_t> hashes = served_sha2(run, "TLS-v1.2/KDF/RFC7627", notes);
    if (hashes.empty()) {
        return {};
    }
    json_value c = capability_of(extended_master_secret_name, b);
    add_sha2(c, hashes, b);
    add_key_block_domain(c, b);
    return c;
}

// TLS 1.0/1.1's PRF, where the module lacks MD5, is answered by a context of its own.
bool prf_answered_outside(const fips_run& run, const acvp_group& group) {
    return answered_outside(run.prf, static_cast<prf_digest>(group.hash));
}

} // namespace

extern const acvp_kind tls_components_kind = {
    tls_components_name.algorithm,
    tls_components_name.mode,
    tls_components_name.revision,
    prf_output_names,
    prf_derivation,
    read_components_group,
    read_components_test,
    answer_components_test,
    components_capability,
    prf_answered_outside,
};

extern const acvp_kind extended_master_secret_kind = {
    extended_master_secret_name.algorithm,
    extended_master_secret_name.mode,
    extended_master_secret_name.revision,
    prf_output_names,
    prf_derivation,
    read_extended_group,
    read_extended_test,
    answer_extended_test,
    extended_capability,
    prf_answered_outside,
};

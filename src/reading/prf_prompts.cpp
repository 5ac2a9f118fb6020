// The readers of the TLS PRF's two vector sets.
#include <string>
#include <string_view>

#include "acvpjson/acvp_names.h"
#include "reading/prf_prompts.h"
#include "reading/prompt_kind.h"

namespace {

// NIST asks for at most 1024 bits; far more would only let one test fill memory.
constexpr std::size_t max_key_block_bits = 65536;

// A SHA-2 hashAlg; another is refused as unsupported, or as not fitting TLS 1.2 components.
prf_hash_index sha2_hash(const json_value& g, bool components) {
    const std::string_view hash = string_field(g, "hashAlg", "");
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (hash == sha2_names[i]) {
            return static_cast<prf_hash_index>(prf_sha2_256 + static_cast<int>(i));
        }
    }
    throw acvp_error("/hashAlg", (components ? quoted(hash) + " does not fit tlsVersion v1.2"
                                             : "unsupported hashAlg " + quoted(hash)) +
                                     " (" + listed(sha2_names) + ")");
}

prf_hash_index components_hash(const json_value& g) {
    const std::string_view version = string_field(g, "tlsVersion", "");
    if (version == tls_version_names[0]) {
        if (const std::string_view hash = string_field(g, "hashAlg", ""); hash != tls10_hash_name) {
            throw acvp_error("/hashAlg",
                             quoted(hash) + " does not fit tlsVersion v1.0/1.1 (SHA-1)");
        }
        return prf_md5_sha1;
    }
    if (version != tls_version_names[1]) {
        throw acvp_error("/tlsVersion",
                         "unsupported tlsVersion " + quoted(version) + " (v1.0/1.1 or v1.2)");
    }
    return sha2_hash(g, true);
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
    group.hash = components_hash(g);
    read_lengths(g, group);
}

void read_extended_group(const json_value& g, acvp_group& group) {
    group.hash = sha2_hash(g, false);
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

} // namespace

extern const prompt_kind tls_components_prompt = {
    tls_components_name.algorithm, tls_components_name.mode,
    tls_components_name.revision,  prf_output_names,
    read_components_group,         read_components_test,
};

extern const prompt_kind extended_master_secret_prompt = {
    extended_master_secret_name.algorithm,
    extended_master_secret_name.mode,
    extended_master_secret_name.revision,
    prf_output_names,
    read_extended_group,
    read_extended_test,
};

// The readers of the TLS PRF's two vector sets.
#include <array>
#include <string>
#include <string_view>

#include "acvpjson/acvp_names.h"
#include "reading/prf_prompts.h"
#include "reading/prompt_kind.h"

namespace {

// NIST asks for at most 1024 bits; far more would only let one test fill memory.
constexpr std::size_t max_key_block_bits = 65536;

// A SHA-2 hashAlg; another is refused as unsupported, or as not fitting TLS 1.2 components.
prf_hash sha2_hash(const json_value& g, bool components) {
    const std::string_view hash = string_field(g, "hashAlg", "");
    for (const prf_hash p : sha2_prfs) {
        if (hash == row_of(p).acvp_hash) {
            return p;
        }
    }
    // The flag changes only the wording: both kinds accept the same sha2_prfs rows.
    throw acvp_error("/hashAlg", (components ? quoted(hash) + " does not fit tlsVersion v1.2"
                                             : "unsupported hashAlg " + quoted(hash)) +
                                     " (" + listed(sha2_names) + ")");
}

// The version decides which hashes are legal: the first name admits only the md5_sha1 row's
// hashAlg, the second goes on to the SHA-2 lookup, and any other version is refused before its
// hash is looked at.
prf_hash components_hash(const json_value& g) {
    const std::string_view version = string_field(g, "tlsVersion", "");
    if (version == tls_version_names[0]) {
        if (const std::string_view hash = string_field(g, "hashAlg", "");
            hash != row_of(prf_hash::md5_sha1).acvp_hash) {
            throw acvp_error("/hashAlg",
                             quoted(hash) + " does not fit tlsVersion v1.0/1.1 (SHA-1)");
        }
        return prf_hash::md5_sha1;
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
    // Lengths are held in bytes and compared in bits: 8192 bytes is exactly 65536 bits and passes,
    // 8193 bytes is 65544 and is refused. The check comes before output_lens is set, so a refused
    // length never reaches the group.
    if (key_block_len * 8 > max_key_block_bits) {
        throw acvp_error("/keyBlockLength",
                         std::to_string(key_block_len * 8) + " bits is more than the " +
                             std::to_string(max_key_block_bits) + " this tool answers");
    }
    // The order is fixed: key_block_bits takes the key block from place 1.
    group.output_lens = {master_secret_len, key_block_len};
}

void read_components_group(const json_value& g, acvp_group& group) {
    // Kept as a plain int in the group; prf_of casts it back, so only a prf_hash value may be
    // stored here.
    group.hash = static_cast<int>(components_hash(g));
    read_lengths(g, group);
}

void read_extended_group(const json_value& g, acvp_group& group) {
    group.hash = static_cast<int>(sha2_hash(g, false));
    read_lengths(g, group);
}

// The keys of the values, in prf_value's order.
constexpr std::array<const char*, max_test_values> components_keys = {
    "preMasterSecret", "clientRandom", "serverRandom", "clientHelloRandom", "serverHelloRandom"};
// "sessionHash" must stay fourth, since session_hash shares its place with client_hello_random.
// The fifth entry is left null, which marks the end of the keys.
constexpr std::array<const char*, max_test_values> extended_keys = {
    "preMasterSecret", "clientRandom", "serverRandom", "sessionHash"};

// Serves both kinds, because the two key tables have the same name at place 0. The group must have
// been read first: its secret_len, in bytes, is what the decoded secret is held against, while the
// message gives both in bits.
void read_secret(const json_value& t, const acvp_group& group, test_values& test) {
    const byte_span pms = hex_field(t, components_keys[pre_master_secret]);
    if (pms.len != group.secret_len) {
        throw acvp_error("/preMasterSecret", std::to_string(pms.len * 8) +
                                                 " bits, but preMasterSecretLength is " +
                                                 std::to_string(group.secret_len * 8));
    }
    test.values[pre_master_secret] = pms;
}

void read_components_test(const json_value& t, const acvp_group& group, test_values& test) {
    read_secret(t, group, test);
    for (const prf_value v :
         {client_hello_random, server_hello_random, client_random, server_random}) {
        // Values are stored by place, so the reading order here need not follow the key table.
        test.values[v] = hex_field(t, components_keys[v]);
    }
}

// Writes places 0 to 3 only; the place of server_hello_random stays as the caller left it.
void read_extended_test(const json_value& t, const acvp_group& group, test_values& test) {
    read_secret(t, group, test);
    for (const prf_value v : {session_hash, client_random, server_random}) {
        test.values[v] = hex_field(t, extended_keys[v]);
    }
}

std::vector<std::pair<std::string, std::string>> components_parameters(const acvp_group& group) {
    // The group does not store its version, so it is recovered from the hash. This works because
    // components_hash gives md5_sha1 for the first version name alone and a SHA-2 hash for the
    // second alone.
    return {{"tlsVersion", tls_version_names[prf_of(group) == prf_hash::md5_sha1 ? 0 : 1]},
            {"hashAlg", row_of(prf_of(group)).acvp_hash}};
}

std::vector<std::pair<std::string, std::string>> extended_parameters(const acvp_group& group) {
    return {{"hashAlg", row_of(prf_of(group)).acvp_hash}};
}

std::int64_t key_block_bits(const acvp_group& group) {
    // Back from bytes to the prompt's unit: a key block of 104 bytes gives 832.
    return static_cast<std::int64_t>(8 * group.output_lens[1]);
}

constexpr std::array<const char*, 1> rows_by_hash = {"hashAlg"};

} // namespace

// A const object at namespace scope is private to its source file unless declared extern, and the
// table of kinds refers to this one by name from another file. The initialisers are positional, so
// they must keep the order of prompt_kind's members.
extern const prompt_kind tls_components_prompt = {
    tls_components_name.algorithm,
    tls_components_name.mode,
    tls_components_name.revision,
    prf_output_names,
    read_components_group,
    read_components_test,
    components_keys,
    components_parameters,
    "keyBlockLength",
    key_block_bits,
    rows_by_hash,
    false,
};

// Differs from the components kind in its name, readers, value keys and named parameters; the
// outputs, the length and the map rows are shared.
extern const prompt_kind extended_master_secret_prompt = {
    extended_master_secret_name.algorithm,
    extended_master_secret_name.mode,
    extended_master_secret_name.revision,
    prf_output_names,
    read_extended_group,
    read_extended_test,
    extended_keys,
    extended_parameters,
    "keyBlockLength",
    key_block_bits,
    rows_by_hash,
    false,
};

// The reader of TLS-v1.3/KDF/RFC8446 vector sets.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "acvpjson/acvp_names.h"
#include "reading/prompt_kind.h"
#include "reading/tls13_prompts.h"

namespace {

// Tells only psk from dhe: any value other than psk gets dhe's answer, so the randoms, which are
// read in every mode, must not be passed here.
bool uses(running_mode mode, tls13_value v) {
    return v == psk ? uses_psk(mode) : uses_dhe(mode);
}

// The keys of the values, in tls13_value's order.
constexpr std::array<const char*, max_test_values> value_keys = {"psk",
                                                                 "dhe",
                                                                 "helloClientRandom",
                                                                 "helloServerRandom",
                                                                 "finishedServerRandom",
                                                                 "finishedClientRandom"};

// One index serves twice, kept as the group's hash and used to look up tls13_hmac_lens, so that
// table must follow the order of tls13_hmac_names. Every output gets the hash's own length.
void read_group(const json_value& g, acvp_group& group) {
    const std::size_t hash = choice_field(g, "hmacAlg", tls13_hmac_names);
    group.hash = static_cast<int>(hash);
    group.variant = static_cast<int>(choice_field(g, "runningMode", running_mode_names));
    group.output_lens.assign(tls13_output_names.size(), tls13_hmac_lens[hash]);
}

// psk or dhe: present and not empty where the mode uses it, else absent or empty.
byte_span read_secret(const json_value& t, const char* key, tls13_value v,
                      const acvp_group& group) {
    // The variant is an index into running_mode_names, so that table must keep the order of
    // running_mode's enumerators.
    const auto mode = static_cast<running_mode>(group.variant);
    if (uses(mode, v)) {
        return nonempty_hex_field(t, key);
    }
    // An unused value still goes through hex_field, so malformed digits are refused as such, while
    // "" passes as absent.
    if (t.HasMember(key) && hex_field(t, key).len != 0) {
        throw acvp_error(std::string("/") + key,
                         std::string("not used in runningMode ") + running_mode_names[mode]);
    }
    // The empty span makes remember_members record no member for this value.
    return {};
}

void read_test(const json_value& t, const acvp_group& group, test_values& test) {
    test.values[psk] = read_secret(t, value_keys[psk], psk, group);
    test.values[dhe] = read_secret(t, value_keys[dhe], dhe, group);
    // The listing order does not decide where a value lands, since v picks both key and place. It
    // only decides which of several faults is thrown first.
    for (const tls13_value v : {hello_client, hello_server, finished_client, finished_server}) {
        test.values[v] = nonempty_hex_field(t, value_keys[v]);
    }
}

std::vector<std::pair<std::string, std::string>> named_parameters(const acvp_group& group) {
    return {{"hmacAlg", tls13_hmac_names[static_cast<std::size_t>(group.hash)]},
            {"runningMode", running_mode_names[static_cast<std::size_t>(group.variant)]}};
}

constexpr std::array<const char*, 2> rows_by_hash_and_mode = {"hmacAlg", "runningMode"};

} // namespace

// A const at namespace scope has internal linkage by default; extern lets other sources refer to
// it.
extern const prompt_kind tls13_key_schedule_prompt = {
    tls13_key_schedule_name.algorithm,
    tls13_key_schedule_name.mode,
    tls13_key_schedule_name.revision,
    tls13_output_names,
    read_group,
    read_test,
    value_keys,
    named_parameters,
    nullptr,
    nullptr,
    rows_by_hash_and_mode,
    true,
};

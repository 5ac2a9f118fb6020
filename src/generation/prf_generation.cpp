// The vector sets of the TLS PRF drawn: kdf-components/tls/1.0 (TLS 1.0 to 1.2) and
// TLS-v1.2/KDF/RFC7627 (the extended master secret).
#include <algorithm>
#include <array>

#include "generation/generation_kind.h"
#include "reading/prf_prompts.h"
#include "reference/tls_prf.h"

namespace {

// The session hash's length: the hash's output.
constexpr std::array<std::size_t, 3> sha2_lens = {32, 48, 64};
// NIST's key block length in bits where a capability gives none: TLS 1.0/1.1's, TLS 1.2's.
constexpr std::size_t tls10_default_bits = 832;
constexpr std::size_t tls12_default_bits = 1024;
// NIST's tests a group, and a sample session's.
constexpr int nist_tests = 100;
constexpr int sample_tests = 20;

// The key block lengths of the groups: NIST's, the smallest and the largest of the domain (one
// when they are equal); then, for the whole domain, every length it claims, one test each.
struct length_group {
    std::size_t bits;
    int tests;
};

std::vector<length_group> length_groups(const json_value& capability, std::size_t fallback,
                                        const draw_plan& plan) {
    const std::vector<std::size_t> all = key_block_lengths(capability, fallback);
    const int tests = plan.tests(nist_tests, sample_tests);
    std::vector<length_group> groups = {{all.front(), tests}};
    if (all.back() != all.front()) {
        groups.push_back({all.back(), tests});
    }
    if (plan.domain == draw_domain::whole) {
        for (const std::size_t bits : all) {
            groups.push_back({bits, 1});
        }
    }
    return groups;
}

// A request file holds one group of a PRF and length: a second group of them adds its cases to
// the first.
void add_request_group(std::vector<request_group>& groups, const request_group& g) {
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const request_group& o) {
        return o.hash == g.hash && o.key_block_len == g.key_block_len;
    });
    if (same == groups.end()) {
        groups.push_back(g);
    } else {
        same->cases += g.cases;
    }
}

// A group's tests drawn and answered: the prompt's group gets the inputs, the expected one the
// answers.
void draw_tests(set_draw& draw, reference::tls_prf_case c, int tests, drawn_group& g) {
    const json_build b = draw.build();
    for (int i = 0; i < tests; ++i) {
        const std::int64_t tc_id = draw.next_tc_id++;
        draw_prf_case(draw, c);
        json_value& t = b.push(g.prompt_tests(), json_value(rapidjson::kObjectType));
        b.add(t, "tcId", tc_id);
        b.add(t, "preMasterSecret", upper_hex(c.pre_master_secret));
        if (c.extended) {
            b.add(t, "sessionHash", upper_hex(c.session_hash));
        } else {
            b.add(t, "clientHelloRandom", upper_hex(c.client_hello_random));
            b.add(t, "serverHelloRandom", upper_hex(c.server_hello_random));
        }
        b.add(t, "clientRandom", upper_hex(c.client_random));
        b.add(t, "serverRandom", upper_hex(c.server_random));
        json_value& answers = b.push(g.expected_tests(), json_value(rapidjson::kObjectType));
        b.add(answers, "tcId", tc_id);
        b.add(answers, prf_output_names[0], upper_hex(c.keys.master_secret));
        b.add(answers, prf_output_names[1], upper_hex(c.keys.key_block));
    }
}

void generate_components(const json_value& capability, const draw_plan& plan, set_draw& draw,
                         generated_groups& out) {
    const std::vector<std::size_t> versions =
        chosen_names(capability, "tlsVersion", tls_version_names);
    const bool v12 = std::find(versions.begin(), versions.end(), 1) != versions.end();
    // The hashes are checked whenever they are given, also where no version uses them.
    const std::vector<std::size_t> hashes = v12 || capability.HasMember("hashAlg")
                                                ? chosen_names(capability, "hashAlg", sha2_names)
                                                : std::vector<std::size_t>{};
    if (!capability.HasMember("keyBlockLength")) {
        out.notes.emplace_back("keyBlockLength absent: NIST's default, 832 bits for v1.0/1.1 and "
                               "1024 for v1.2");
    }
    for (const std::size_t v : versions) {
        // TLS 1.0/1.1 has one PRF, which ACVP names SHA-1.
        const std::vector<std::size_t> group_hashes = v == 0 ? std::vector<std::size_t>{0} : hashes;
        for (const std::size_t h : group_hashes) {
            for (const length_group& l : length_groups(
                     capability, v == 0 ? tls10_default_bits : tls12_default_bits, plan)) {
                drawn_group g =
                    draw.new_group({{"hashAlg", v == 0 ? tls10_hash_name : sha2_names[h]},
                                    {"tlsVersion", tls_version_names[v]},
                                    {"keyBlockLength", l.bits},
                                    {"preMasterSecretLength", pre_master_secret_bits}});
                reference::tls_prf_case c;
                c.hash = v == 0 ? reference::prf_hash::md5_sha1 : sha2_prfs[h];
                c.key_block_len = l.bits / 8;
                draw_tests(draw, c, l.tests, g);
                out.add(std::move(g), draw);
                // The request-file format holds TLS 1.0/1.1 and TLS 1.2 with SHA-256 or SHA-384.
                if (row_of(c.hash).version_header != nullptr) {
                    add_request_group(out.request_groups, {c.hash, c.key_block_len, l.tests});
                }
            }
        }
    }
}

void generate_extended(const json_value& capability, const draw_plan& plan, set_draw& draw,
                       generated_groups& out) {
    if (!capability.HasMember("keyBlockLength")) {
        out.notes.emplace_back("keyBlockLength absent: NIST's default, 1024 bits");
    }
    for (const std::size_t h : chosen_names(capability, "hashAlg", sha2_names)) {
        for (const length_group& l : length_groups(capability, tls12_default_bits, plan)) {
            drawn_group g = draw.new_group({{"hashAlg", sha2_names[h]},
                                            {"keyBlockLength", l.bits},
                                            {"preMasterSecretLength", pre_master_secret_bits}});
            reference::tls_prf_case c;
            c.hash = sha2_prfs[h];
            c.extended = true;
            c.session_hash.resize(sha2_lens[h]);
            c.key_block_len = l.bits / 8;
            draw_tests(draw, c, l.tests, g);
            out.add(std::move(g), draw);
        }
    }
}

} // namespace

std::vector<request_group> tls10_request_groups(draw_domain domain) {
    // A capability without keyBlockLength: NIST's default length.
    const json_value no_domain(rapidjson::kObjectType);
    std::vector<request_group> groups;
    for (const length_group& l : length_groups(no_domain, tls10_default_bits, {domain, false})) {
        add_request_group(groups, {reference::prf_hash::md5_sha1, l.bits / 8, l.tests});
    }
    return groups;
}

void draw_prf_case(set_draw& draw, reference::tls_prf_case& c) {
    c.pre_master_secret = draw.bytes(pre_master_secret_bits / 8);
    // Drawn in the order of the test's values: the seed of the master secret first.
    if (c.extended) {
        c.session_hash = draw.bytes(c.session_hash.size());
    } else {
        c.client_hello_random = draw.bytes(random_len);
        c.server_hello_random = draw.bytes(random_len);
    }
    c.client_random = draw.bytes(random_len);
    c.server_random = draw.bytes(random_len);
    reference::derive(c);
}

namespace {

byte_string answer_of(const reference::tls_keys& keys) {
    byte_string out(keys.master_secret.begin(), keys.master_secret.end());
    out.insert(out.end(), keys.key_block.begin(), keys.key_block.end());
    return out;
}

byte_string answer_components(const acvp_group& group, const test_values& v) {
    return answer_of(reference::derive_tls_keys(
        prf_of(group), view_of(v[pre_master_secret]), view_of(v[client_hello_random]),
        view_of(v[server_hello_random]), view_of(v[client_random]), view_of(v[server_random]),
        group.output_lens[1]));
}

byte_string answer_extended(const acvp_group& group, const test_values& v) {
    return answer_of(reference::derive_extended_keys(
        prf_of(group), view_of(v[pre_master_secret]), view_of(v[session_hash]),
        view_of(v[client_random]), view_of(v[server_random]), group.output_lens[1]));
}

} // namespace

extern const generation_kind tls_components_generation = {tls_components_name, generate_components,
                                                          answer_components};
extern const generation_kind extended_master_secret_generation = {
    extended_master_secret_name, generate_extended, answer_extended};

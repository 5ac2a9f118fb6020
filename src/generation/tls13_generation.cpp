// The vector sets of TLS-v1.3/KDF/RFC8446 drawn: per hash, groups of one running mode and one
// length of every value, with the reference's eight secrets.
#include <algorithm>
#include <array>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "generation/generation_kind.h"
#include "reading/tls13_prompts.h"
#include "reference/tls13_schedule.h"

namespace {

// The lengths a group's values may have, in bytes: 256 to 2048 bits.
constexpr std::size_t shortest_value = 32;
constexpr std::size_t longest_value = 256;
// NIST's groups a hash, and the tests a group (a sample session's fewer).
constexpr std::size_t nist_groups = 5;
constexpr int nist_tests = 25;
constexpr int sample_tests = 5;

// NIST's five value lengths of a vector set: five distinct candidates below 512 bits, two distinct
// below 1024, one anywhere, each draw the domain's values that meet its bound, shuffled, the first
// n; the eight shuffled, the first five kept (so a length repeats only across draws).
std::vector<std::size_t> nist_lengths(set_draw& draw) {
    std::vector<std::size_t> lengths;
    for (const auto& [count, longest] : {std::pair{std::size_t{5}, std::size_t{512 / 8 - 1}},
                                         {2, 1024 / 8 - 1},
                                         {1, longest_value}}) {
        std::vector<std::size_t> values(longest - shortest_value + 1);
        std::iota(values.begin(), values.end(), shortest_value);
        std::shuffle(values.begin(), values.end(), draw.engine);
        lengths.insert(lengths.end(), values.begin(), values.begin() + static_cast<long>(count));
    }
    std::shuffle(lengths.begin(), lengths.end(), draw.engine);
    lengths.resize(nist_groups);
    return lengths;
}

// The running modes in the order the groups take them: a shuffled queue of the registered ones,
// refilled when it runs out.
struct mode_queue {
    std::vector<std::size_t> registered;
    std::deque<std::size_t> queue;
    std::size_t next(set_draw& draw) {
        if (queue.empty()) {
            std::vector<std::size_t> round = registered;
            std::shuffle(round.begin(), round.end(), draw.engine);
            queue.assign(round.begin(), round.end());
        }
        const std::size_t m = queue.front();
        queue.pop_front();
        return m;
    }
};

// One group of the hash and mode, every value `len` bytes long.
void draw_group(set_draw& draw, std::size_t h, running_mode mode, std::size_t len, int tests,
                generated_groups& out) {
    const reference::hash ref = *reference::hash_named(tls13_hmac_names[h]);
    drawn_group g = draw.new_group(
        {{"hmacAlg", tls13_hmac_names[h]}, {"runningMode", running_mode_names[mode]}});
    const json_build b = draw.build();
    for (int i = 0; i < tests; ++i) {
        const std::int64_t tc_id = draw.next_tc_id++;
        const byte_string psk = uses_psk(mode) ? draw.bytes(len) : byte_string{};
        const byte_string dhe = uses_dhe(mode) ? draw.bytes(len) : byte_string{};
        const byte_string ch = draw.bytes(len);
        const byte_string sh = draw.bytes(len);
        const byte_string cf = draw.bytes(len);
        const byte_string sf = draw.bytes(len);
        json_value& t = b.push(g.prompt_tests(), json_value(rapidjson::kObjectType));
        b.add(t, "tcId", tc_id);
        if (uses_psk(mode)) {
            b.add(t, "psk", upper_hex(psk));
        }
        if (uses_dhe(mode)) {
            b.add(t, "dhe", upper_hex(dhe));
        }
        b.add(t, "helloClientRandom", upper_hex(ch));
        b.add(t, "helloServerRandom", upper_hex(sh));
        b.add(t, "finishedClientRandom", upper_hex(cf));
        b.add(t, "finishedServerRandom", upper_hex(sf));
        const std::array<reference::bytes, 8> secrets =
            reference::tls13_secrets(ref, psk, dhe, ch, sh, sf, cf);
        json_value& answers = b.push(g.expected_tests(), json_value(rapidjson::kObjectType));
        b.add(answers, "tcId", tc_id);
        for (std::size_t k = 0; k < secrets.size(); ++k) {
            b.add(answers, tls13_output_names[k], upper_hex(secrets[k]));
        }
    }
    out.add(std::move(g), draw);
}

void generate(const json_value& cap, const draw_plan& plan, set_draw& draw, generated_groups& out) {
    const std::vector<std::size_t> hashes = chosen_names(cap, "hmacAlg", tls13_hmac_names);
    // NIST's server reads runningMode; an older sample spelt it runningModes, which is read too,
    // but never beside it.
    if (cap.HasMember("runningModes") && cap.HasMember("runningMode")) {
        throw acvp_error("/runningMode", "beside runningModes: one list of running modes");
    }
    const char* modes_key = cap.HasMember("runningModes") ? "runningModes" : "runningMode";
    mode_queue modes{chosen_names(cap, modes_key, running_mode_names), {}};
    const std::vector<std::size_t> lengths = nist_lengths(draw);
    // NIST's five groups a hash, which take every registered running mode (there are three).
    static_assert(nist_groups >= running_mode_names.size());
    for (const std::size_t h : hashes) {
        for (std::size_t g = 0; g < nist_groups; ++g) {
            draw_group(draw, h, static_cast<running_mode>(modes.next(draw)),
                       lengths[g % lengths.size()], plan.tests(nist_tests, sample_tests), out);
        }
    }
    if (plan.domain != draw_domain::whole) {
        return;
    }
    for (const std::size_t h : hashes) {
        for (const std::size_t m : modes.registered) {
            for (std::size_t len = shortest_value; len <= longest_value; ++len) {
                draw_group(draw, h, static_cast<running_mode>(m), len, 1, out);
            }
        }
    }
}

} // namespace

namespace {

byte_string answer(const acvp_group& group, const test_values& v) {
    const auto hash = reference::hash_named(tls13_hmac_names[static_cast<std::size_t>(group.hash)]);
    if (!hash) {
        throw std::logic_error("the reference has no hash of this hmacAlg");
    }
    byte_string out;
    for (const reference::bytes& secret : reference::tls13_secrets(
             *hash, view_of(v[psk]), view_of(v[dhe]), view_of(v[hello_client]),
             view_of(v[hello_server]), view_of(v[finished_server]), view_of(v[finished_client]))) {
        out.insert(out.end(), secret.begin(), secret.end());
    }
    return out;
}

} // namespace

extern const generation_kind tls13_key_schedule_generation = {tls13_key_schedule_name, generate,
                                                              answer};

// Request files drawn from one seed: each stream its own inputs, the same stream the same ones.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "generation/generation.h"

TEST(Generation, RequestStreamsShareNoInput) {
    const std::vector<request_group> groups = tls10_request_groups(draw_domain::nist);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].key_block_len, 832U / 8);
    EXPECT_EQ(groups[0].cases, 100);
    // Each case's pre-master secret, as text.
    const auto secrets = [&](std::uint32_t stream) {
        std::set<std::string> s;
        for (const reference::tls_prf_case& c : draw_request_cases(groups, 7, stream)) {
            s.emplace(c.pre_master_secret.begin(), c.pre_master_secret.end());
        }
        return s;
    };
    const std::set<std::string> one = secrets(1);
    EXPECT_EQ(one.size(), 100U);
    EXPECT_EQ(one, secrets(1));
    for (const std::string& s : secrets(2)) {
        EXPECT_EQ(one.count(s), 0U);
    }
}

// NIST draws each of its three TLS 1.3 length draws without repeats, so a vector set's five
// lengths repeat only across draws: a length of 128 bytes or more (the third draw's alone) at most
// once, one of 64 bytes or more (the second's and third's) at most twice, and over many seeds
// fewer than five distinct lengths rarely (NIST's own rate is about 5 %; one draw per length gives
// about 17 %).
TEST(Generation, Tls13LengthsDistinctWithinEachDraw) {
    const std::string registration =
        R"({"algorithm": "TLS-v1.3", "mode": "KDF", "revision": "RFC8446", "isSample": true,
            "hmacAlg": ["SHA2-256"], "runningModes": ["DHE"]})";
    constexpr int seeds = 400;
    int repeating = 0;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        std::vector<std::string> notes;
        const generated_sets sets =
            generate_vector_sets(registration, seed, draw_domain::nist, notes);
        ASSERT_EQ(sets.folders.size(), 1U);
        const nlohmann::ordered_json prompt =
            nlohmann::ordered_json::parse(sets.folders[0].files.at(0).text)[1];
        std::map<std::size_t, int> times;
        for (const auto& g : prompt["testGroups"]) {
            ++times[g["tests"][0]["dhe"].get<std::string>().size() / 2];
        }
        for (const auto& [len, n] : times) {
            EXPECT_LE(n, len >= 128  ? 1
                         : len >= 64 ? 2
                                     : 3)
                << "seed " << seed << " length " << len;
        }
        repeating += times.size() < 5 ? 1 : 0;
    }
    EXPECT_LT(repeating, seeds / 10);
}

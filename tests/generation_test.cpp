// Request files drawn from one seed: each stream its own inputs, the same stream the same ones.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

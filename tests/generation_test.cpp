// Request files drawn from one seed: each stream its own inputs, the same stream the same ones.
#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "generation/generation.h"

TEST(Generation, RequestStreamsShareNoInput) {
    const std::vector<request_group> groups = tls10_request_groups(draw_domain::nist);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].key_block_len, 832U / 8);
    EXPECT_EQ(groups[0].cases, 100);
    const auto secrets = [&](std::uint32_t stream) {
        std::set<reference::bytes> s;
        for (const reference::tls_prf_case& c : draw_request_cases(groups, 7, stream)) {
            s.insert(c.pre_master_secret);
        }
        return s;
    };
    const std::set<reference::bytes> one = secrets(1);
    const std::set<reference::bytes> two = secrets(2);
    EXPECT_EQ(one.size(), 100U);
    EXPECT_EQ(one, secrets(1));
    std::vector<reference::bytes> both;
    std::set_intersection(one.begin(), one.end(), two.begin(), two.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty());
}

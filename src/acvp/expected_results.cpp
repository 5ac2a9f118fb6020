#include "acvp/expected_results.h"

#include <map>
#include <set>
#include <tuple>

#include <strings.h>

namespace {

using test_key = std::tuple<std::int64_t, std::int64_t, std::int64_t>; // vsId, tgId, tcId

struct test_answer {
    const std::string* master_secret;
    const std::string* key_block;
    bool seen = false;
};

// Every test of every vector set in `file`, by its ids, in file order.
std::vector<std::pair<test_key, test_answer>> answers_in(const ordered_json& file) {
    std::vector<std::pair<test_key, test_answer>> answers;
    std::set<test_key> keys;
    for (const located_set& set : find_vector_sets(file)) {
        const std::int64_t vs_id = integer_field(*set.object, "vsId", set.pointer);
        const ordered_json& groups = array_field(*set.object, "testGroups", set.pointer);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string gp = set.pointer + "/testGroups/" + std::to_string(i);
            const std::int64_t tg_id = integer_field(groups[i], "tgId", gp);
            const ordered_json& tests = array_field(groups[i], "tests", gp);
            for (std::size_t j = 0; j < tests.size(); ++j) {
                const std::string tp = gp + "/tests/" + std::to_string(j);
                const ordered_json& t = tests[j];
                const test_key key{vs_id, tg_id, integer_field(t, "tcId", tp)};
                if (!keys.insert(key).second) {
                    throw acvp_error(tp + "/tcId", "duplicate test");
                }
                answers.push_back(
                    {key,
                     {&string_field(t, "masterSecret", tp), &string_field(t, "keyBlock", tp)}});
            }
        }
    }
    return answers;
}

void report(std::FILE* out, const test_key& key, const char* what) {
    std::fprintf(out, "vsId %lld tgId %lld tcId %lld: %s\n",
                 static_cast<long long>(std::get<0>(key)), static_cast<long long>(std::get<1>(key)),
                 static_cast<long long>(std::get<2>(key)), what);
}

bool same_hex(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

void check_expected_results(const ordered_json& expected) {
    answers_in(expected);
}

int compare_with_expected(const ordered_json& response, const ordered_json& expected,
                          std::FILE* out) {
    const auto ours = answers_in(response);
    auto theirs_in_order = answers_in(expected);
    std::map<test_key, test_answer*> theirs;
    for (auto& [key, answer] : theirs_in_order) {
        theirs.emplace(key, &answer);
    }
    int passed = 0;
    int failed = 0;
    for (const auto& [key, answer] : ours) {
        const auto it = theirs.find(key);
        const char* fault = nullptr;
        if (it == theirs.end()) {
            fault = "missing";
        } else {
            it->second->seen = true;
            if (!same_hex(*answer.master_secret, *it->second->master_secret)) {
                fault = "masterSecret differs";
            } else if (!same_hex(*answer.key_block, *it->second->key_block)) {
                fault = "keyBlock differs";
            }
        }
        if (fault != nullptr) {
            report(out, key, fault);
            ++failed;
        } else {
            ++passed;
        }
    }
    for (const auto& [key, answer] : theirs_in_order) {
        if (!answer.seen) {
            report(out, key, "missing");
            ++failed;
        }
    }
    std::fprintf(out, "%d passed, %d failed\n", passed, failed);
    return failed;
}

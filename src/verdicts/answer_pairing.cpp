/*
 * Reads a file's answers into flat lists and pairs them with the prompt's tests. read_test_answers
 * walks the file once and keeps, for each test, its ids and the index where its values start.
 * pair_answers numbers the prompt's tests, finds each answer's test by vsId and tcId, and files
 * the answer under that test's number or lists it as unasked.
 */
#include "verdicts/answer_pairing.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>

void require_strings(const json_value& t, std::span<const char* const> names) {
    for (const char* name : names) {
        if (const json_value* v = member(t, name); v != nullptr && !v->IsString()) {
            throw acvp_error(std::string("/") + name, "not a string");
        }
    }
}

test_answers read_test_answers(const json_value& file, const output_names& outputs) {
    test_answers answers;
    std::set<std::pair<std::int64_t, std::int64_t>> keys;
    walk_tests(file, [&](const located_set& /*set*/, std::int64_t vs_id, std::size_t /*g*/,
                         std::int64_t tg_id, const json_value& tests, std::size_t j) {
        const json_value& t = object_at(tests, j);
        const std::int64_t tc_id = integer_field(t, "tcId", "");
        // The group is no part of the key: tcId 5 in two groups of one set is a duplicate, but
        // tcId 5 in two sets is not.
        if (!keys.emplace(vs_id, tc_id).second) {
            throw duplicate_test();
        }
        const auto names = outputs.find(vs_id);
        // A set that `outputs` does not name gets an empty list, so its tests are kept but carry
        // no values.
        const std::span<const char* const> wanted =
            names != outputs.end() ? names->second : std::span<const char* const>{};
        require_strings(t, wanted);
        // One that is missing fails its test alone, when compared.
        answers.tests.push_back({vs_id, tg_id, tc_id, answers.values.size()});
        // One entry is pushed for each name, even where the test lacks it, because value() finds
        // output i at `first` + i. With two outputs for every test, the third test starts at 4.
        for (const char* name : wanted) {
            answers.values.push_back(answers.given.take(member(t, name)));
        }
    });
    return answers;
}

// Each test's number is its index in places_, and its key carries that number through the sort.
// sets_ is only a span, so the vector sets must outlive this object.
prompt_tests::prompt_tests(std::span<const acvp_vector_set> sets) : sets_(sets) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (std::size_t g = 0; g < sets[s].groups.size(); ++g) {
            const std::vector<acvp_test>& tests = sets[s].groups[g].tests;
            for (std::size_t j = 0; j < tests.size(); ++j) {
                keys_.push_back({sets[s].vs_id, tests[j].tc_id, places_.size()});
                places_.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(g),
                                   static_cast<std::uint32_t>(j)});
            }
        }
    }
    // lookup searches by this same order; the two comparisons must change together.
    std::sort(keys_.begin(), keys_.end(), [](const key& a, const key& b) {
        return std::tie(a.vs_id, a.tc_id) < std::tie(b.vs_id, b.tc_id);
    });
}

std::size_t prompt_tests::lookup(std::int64_t vs_id, std::int64_t tc_id) const {
    const auto it = std::lower_bound(
        keys_.begin(), keys_.end(), key{vs_id, tc_id, 0}, [](const key& a, const key& b) {
            return std::tie(a.vs_id, a.tc_id) < std::tie(b.vs_id, b.tc_id);
        });
    // lower_bound stops at the first key not below the one sought, which may be the end or another
    // test, so both ids are compared again.
    return it != keys_.end() && it->vs_id == vs_id && it->tc_id == tc_id ? it->k : none;
}

answer_pairing pair_answers(std::span<const acvp_vector_set> sets,
                            std::span<const test_answer> answers) {
    const prompt_tests tests(sets);
    answer_pairing p;
    p.answer_of.assign(tests.total(), answer_pairing::none);
    p.misplaced.assign(tests.total(), false);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::size_t k = tests.lookup(answers[i].vs_id, answers[i].tc_id);
        if (k == prompt_tests::none) {
            p.unasked.push_back(i);
            continue;
        }
        // A later answer with the same ids would replace an earlier one; read_test_answers throws
        // on such a pair. A misplaced answer is still paired, and only flagged.
        p.answer_of[k] = i;
        p.misplaced[k] = tests.misplaced(k, answers[i].tg_id);
    }
    return p;
}

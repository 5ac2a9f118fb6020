// The answers of a file of the response's shape (expected results, or a response), and how a
// prompt's tests pair with them: one rule for every mode that compares answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "reading/given_values.h"
#include "reading/vector_set.h"

// The outputs that the tests of each vector set carry, by vsId: their kind's output names.
using output_names = std::map<std::int64_t, std::span<const char* const>>;

// A test's answers: its ids and the values it gives for its set's outputs (those `outputs`
// names for its set, in their order), from `first` on among the file's values.
struct test_answer {
    std::int64_t vs_id;
    std::int64_t tg_id;
    std::int64_t tc_id;
    std::size_t first;
};

// A file's answers, held without its document.
struct test_answers {
    std::vector<test_answer> tests;
    std::vector<given_value> values;
    given_values given;
    // The value of output `i` of a test.
    const given_value& value(const test_answer& t, std::size_t i) const {
        return values[t.first + i];
    }
};

// Each test of every vector set in `file` (either file form), in file order, handed to
// `visit(set, vs_id, g, tg_id, tests, j)`: the set as found, its vsId, its group's place and tgId,
// the group's tests and the test's place among them. The shape is checked on the way: each set's
// testGroups an array, each group an object with a tgId and an array of tests. A fault `visit`
// throws gets the test's place in front of its pointer.
template <class Visit> void walk_tests(const json_value& file, Visit&& visit) {
    for (const located_set& set : find_vector_sets(file)) {
        const std::int64_t vs_id = integer_field(*set.object, "vsId", set.pointer);
        const json_value& groups = array_field(*set.object, "testGroups", set.pointer);
        try {
            for (rapidjson::SizeType i = 0; i < groups.Size(); ++i) {
                in_element("testGroups", i, [&] {
                    const json_value& group = object_at(groups, i);
                    const std::int64_t tg_id = integer_field(group, "tgId", "");
                    const json_value& tests = array_field(group, "tests", "");
                    for (rapidjson::SizeType j = 0; j < tests.Size(); ++j) {
                        in_element("tests", j, [&] { visit(set, vs_id, i, tg_id, tests, j); });
                    }
                });
            }
        } catch (acvp_error& e) {
            e.pointer.insert(0, set.pointer);
            throw;
        }
    }
}

// The fault of a test given a second time in its set (a tcId is one test of its set, whatever
// its group), at its second place.
inline acvp_error duplicate_test() {
    return {"/tcId", "duplicate test"};
}

// Throws acvp_error for an output that `t` gives as no string: `names` are its set's outputs.
void require_strings(const json_value& t, std::span<const char* const> names);

// Every test of every vector set in `file` (either file form), in file order, each output that
// `outputs` names for its set checked to be a string where it is given, and taken. Throws
// acvp_error when `file` is not of that shape or names a test twice in a set (a tcId is one test
// of its set, whatever its group).
test_answers read_test_answers(const json_value& file, const output_names& outputs);

// The prompt's tests, each known by its vsId and tcId and found by them: an answer pairs with the
// test of its vsId and tcId, and stands misplaced where its tgId is another than the test's.
class prompt_tests {
public:
    explicit prompt_tests(std::span<const acvp_vector_set> sets);
    // A test's place in the prompt: its set's, its group's and its own.
    struct place {
        std::uint32_t set;
        std::uint32_t group;
        std::uint32_t test;
    };
    inline static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The test's place among them all (set by set and group by group), or none.
    std::size_t lookup(std::int64_t vs_id, std::int64_t tc_id) const;
    std::size_t total() const { return places_.size(); }
    const place& place_at(std::size_t k) const { return places_[k]; }
    bool misplaced(std::size_t k, std::int64_t tg_id) const {
        return sets_[places_[k].set].groups[places_[k].group].tg_id != tg_id;
    }

private:
    struct key {
        std::int64_t vs_id;
        std::int64_t tc_id;
        std::size_t k;
    };
    std::span<const acvp_vector_set> sets_;
    std::vector<place> places_;
    std::vector<key> keys_; // sorted by vsId and tcId
};

// The prompt's tests beside the answers, paired by vsId and tcId.
struct answer_pairing {
    inline static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // A prompt test at a time, set by set and group by group: its answer's place, or none.
    std::vector<std::size_t> answer_of;
    // Whether that answer stands under another tgId than the prompt's: misplaced, a failure.
    std::vector<bool> misplaced;
    // The answers that are no test of the prompt, in file order.
    std::vector<std::size_t> unasked;
};
answer_pairing pair_answers(std::span<const acvp_vector_set> sets,
                            std::span<const test_answer> answers);

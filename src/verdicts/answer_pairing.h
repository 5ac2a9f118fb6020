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

// Every test of every vector set in `file` (either file form), in file order, each output that
// `outputs` names for its set checked to be a string where it is given, and taken. Throws
// acvp_error when `file` is not of that shape or names a test twice in a set (a tcId is one test
// of its set, whatever its group).
test_answers read_test_answers(const json_value& file, const output_names& outputs);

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

// Comparison of a response with NIST's expected results for the same vector sets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reading/vector_set.h"
#include "textutil/pass_count.h"

using test_key = std::tuple<std::int64_t, std::int64_t, std::int64_t>; // vsId, tgId, tcId

// The outputs that the tests of each vector set carry, by vsId: their kind's output names.
using output_names = std::map<std::int64_t, std::span<const char* const>>;

// A test's answers: its object in the file it was read from, which must outlive it, and the
// names of its outputs, each checked to be a string there where it is given.
struct test_answer {
    const json_value* test;
    std::span<const char* const> outputs;
};

using test_answers = std::vector<std::pair<test_key, test_answer>>;

// Every test of every vector set in `file` (the response's shape, either file form), in file
// order. A vector set whose vsId is not in `outputs` needs no outputs. Throws acvp_error when
// `file` is not of that shape or names a test twice.
test_answers read_test_answers(const json_value& file, const output_names& outputs);

// One test as NIST's server judges it.
struct test_verdict {
    std::int64_t tg_id = 0; // for messages; the server's verdict does not name it
    std::int64_t tc_id = 0;
    const char* result = "passed"; // "passed", "failed", or "missing" from the answers
    std::string reason;            // each fault, joined by "; ", for a test that did not pass
    // Field name to upper-case hex, for the fields that differ.
    std::vector<std::pair<std::string, std::string>> expected;
    std::vector<std::pair<std::string, std::string>> provided;
};

// A vector set's verdict: its tests in the set's order, then those of the expected results that
// the answers lack.
struct set_verdict {
    std::int64_t vs_id = 0;
    std::vector<test_verdict> tests;
    // In a check of the module: the tests (tgId, tcId) answered outside it, which it is not
    // judged on.
    std::vector<std::pair<std::int64_t, std::int64_t>> outside = {};
    // "passed", or the result of the first test that did not pass.
    const char* disposition() const;
};

// Compares every answered test of `ours` with `theirs`, letter case ignored. Writes a line to `out`
// for each test that differs (naming its first output that differs or that `theirs` lacks), that
// the library refused, or that is missing on either side; with `verdicts`, also gives each set's
// verdict, in the order of `ours` and then of the sets that only `theirs` holds. Tests answered
// outside the module are counted in `outside`; with `module_check` they are judged not at all
// (no line, no verdict: a check of the module says nothing of them), else as every other test.
pass_count compare_with_expected(const std::vector<acvp_vector_set>& ours,
                                 const test_answers& theirs, std::FILE* out,
                                 std::vector<set_verdict>* verdicts = nullptr,
                                 bool module_check = false);

// The verdicts as NIST's server writes them (validation.json): one object for `one` set, else an
// array; `expected` and `provided` only with `show_expected`.
std::string verdict_text(const std::vector<set_verdict>& verdicts, bool one, bool show_expected);

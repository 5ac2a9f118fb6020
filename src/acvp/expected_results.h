// Comparison of a response with NIST's expected results for the same vector sets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "acvp/vector_set.h"

using test_key = std::tuple<std::int64_t, std::int64_t, std::int64_t>; // vsId, tgId, tcId

// A test's two answers, as strings of the file they were read from, which must outlive them.
struct test_answer {
    const std::string* master_secret;
    const std::string* key_block;
};

using test_answers = std::vector<std::pair<test_key, test_answer>>;

// Every test of every vector set in `file` (the response's shape, either file form), in file
// order. Throws acvp_error when `file` is not of that shape or names a test twice.
test_answers read_test_answers(const ordered_json& file);

// Compares every test of `ours` with `theirs`, letter case ignored. Writes a line to `out` for
// each test that differs or is missing on either side, then "N passed, M failed". Returns the
// number failed.
int compare_with_expected(const test_answers& ours, const test_answers& theirs, std::FILE* out);

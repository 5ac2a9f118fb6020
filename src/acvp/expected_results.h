// Comparison of a response with NIST's expected results for the same vector sets.
#pragma once

#include <cstdio>

#include "acvp/vector_set.h"

// Checks that `expected` has the shape of expected results; throws acvp_error.
void check_expected_results(const ordered_json& expected);

// Compares every test of `response` (as the tool writes it) with `expected` (the same shape,
// either file form), letter case ignored. Writes a line to `out` for each test that differs or
// is missing on either side, then "N passed, M failed". Returns the number failed. Throws
// acvp_error when `expected` is not of that shape.
int compare_with_expected(const ordered_json& response, const ordered_json& expected,
                          std::FILE* out);

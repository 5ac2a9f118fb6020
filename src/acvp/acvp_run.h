// One ACVP request file answered: read and checked whole, derived, published whole, and
// optionally compared with expected results.
#pragma once

#include "crypto/fips_mode.h"

// Answers the vector sets of `req_path` into `rsp_path` ("-" for standard output). With
// `expected_path`, compares the answers with it and reports on standard output (standard error
// when the response goes to standard output). Returns 0, or 1 on any fault or difference; on a
// fault nothing is written.
int run_acvp(const fips_run& run, const char* req_path, const char* rsp_path,
             const char* expected_path);

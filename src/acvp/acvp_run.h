// One ACVP request file answered: read and checked whole, derived, published whole, and
// optionally compared with expected results.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "acvp/expected_results.h"
#include "crypto/fips_mode.h"
#include "textutil/named_text.h"
#include "textutil/pass_count.h"

// Answers the vector sets of `req_path` into `rsp_path` ("-" for standard output). With
// `expected_path`, compares the answers with it and reports on standard output (standard error
// when the response goes to standard output), and writes the verdict when one is asked for.
// Returns 0, or 1 on any fault or difference; on a fault nothing is written.
// Where the verdict of the comparison goes, as NIST's server writes it: a path ("-" for standard
// output), or null for none; with `show_expected`, each differing field's two values too.
struct verdict_choice {
    const char* path = nullptr;
    bool show_expected = false;
};

int run_acvp(const fips_run& run, const char* req_path, const char* rsp_path,
             const char* expected_path, const verdict_choice& verdict = {});

// What a check of a vector-set file against its expected results found.
struct acvp_check {
    std::string kinds;    // "algorithm/mode/revision" of each vector set, in file order, when read
    pass_count count;     // every expected test counted once
    bool checked = false; // false: a file was refused (reported on standard error), and every
                          // expected test failed (one failure when they cannot be read)
    std::vector<set_verdict> verdicts;   // when checked, each set's as NIST's server gives it
    bool one_set = false;                // the file holds one vector set
    std::vector<refusal_cause> refusals; // the tests the library refused, by cause
};

// Answers the vector sets of `req` as run_acvp does, writes no response, and compares the answers
// with `expected`: a line to `out` for each test that differs.
acvp_check check_acvp(const fips_run& run, const named_text& req, const named_text& expected,
                      std::FILE* out);

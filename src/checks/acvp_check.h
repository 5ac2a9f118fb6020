// The module's answers to vector sets compared with NIST's expected results: beside a response
// (--acvp ... --expected) and in the checks of known answers and the pre-flight.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "acvp/acvp_run.h"
#include "crypto/fips_mode.h"
#include "reading/vector_set.h"
#include "textutil/named_text.h"
#include "textutil/pass_count.h"
#include "verdicts/answer_pairing.h"
#include "verdicts/test_verdict.h"

// Compares every answered test of `sets` with `theirs`, paired by vsId and tcId, letter case
// ignored. Writes a line to `out` for each test that differs (naming its first output that
// differs or that `theirs` lacks), that the library refused, that stands in another group, or
// that is missing on either side, then each set's finder lines, named by `place` as set_label
// says; with `verdicts`, also gives each set's verdict, in the order of `sets` and then of the
// sets that only `theirs` holds. Tests answered outside the module are counted in `outside`; with
// `module_check` they are judged not at all (no line, no verdict: a check of the module says
// nothing of them), else as every other test.
pass_count compare_with_expected(const std::vector<acvp_vector_set>& sets,
                                 const test_answers& theirs, const std::string& place,
                                 std::FILE* out, std::vector<set_verdict>* verdicts = nullptr,
                                 bool module_check = false);

// Where the verdict of a comparison goes, as NIST's server writes it: a path ("-" for standard
// output), or null for none; with `show_expected`, each differing field's two values too.
struct verdict_choice {
    const char* path = nullptr;
    bool show_expected = false;
};

// Answers the vector sets of `req_path` into `rsp_path` ("-" for standard output) as run_acvp
// does, then compares the answers with the expected results at `expected_path` and reports on
// standard output (standard error when the response or the verdict goes to standard output), and
// writes the verdict when one is asked for. Returns 0, or 1 on any fault or difference; on a
// fault nothing is written. Both files are read and checked whole before anything is derived.
int run_acvp_expected(const fips_run& run, const char* req_path, const char* rsp_path,
                      const char* expected_path, const verdict_choice& verdict = {});

// What a check of a vector-set file against its expected results found.
struct acvp_check {
    std::string kinds;    // "algorithm/mode/revision" of each vector set, in file order, when read
    pass_count count;     // every expected test counted once
    bool checked = false; // false: a file was refused (reported on standard error), and every
                          // expected test failed (one failure when they cannot be read)
    std::vector<set_verdict> verdicts; // when checked, each set's as NIST's server gives it
    bool one_set = false;              // the file holds one vector set
    // The tests the library refused, by cause; those refused outside the module are among
    // `count.outside`.
    std::vector<refusal_cause> refusals;
    int not_approved = 0; // derived, and marked not approved by the module's indicator
};

// Answers the vector sets of `req` as run_acvp does, writes no response, and compares the answers
// with `expected`: a line to `out` for each test that differs, then the finder's lines of each
// set, named by `place`.
acvp_check check_acvp(const fips_run& run, const named_text& req, const named_text& expected,
                      const std::string& place, std::FILE* out);

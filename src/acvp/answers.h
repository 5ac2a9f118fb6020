// The answers to vector sets, from the library's KDFs, and the response that carries them in the
// form that ACVP expects.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "crypto/fips_mode.h"
#include "reading/vector_set.h"

// Derives every test of `set` into its groups' answers. When the library refuses a test, reports
// it under `req_path` with the library's reasons on standard error, marks it refused, and returns
// false: at once, or with `every_test` once every other test is answered; then the tests refused
// for one cause are counted in `set.refusals`, and the reasons written once a cause: the first
// test's line and reasons, and how many more it refused.
bool answer_vector_set(const fips_run& run, acvp_vector_set& set, const char* req_path,
                       bool every_test);

// The tests of `set`, and those of them whose answers come from outside the module under test
// (TLS 1.0/1.1's PRF, where the module lacks MD5).
struct outside_count {
    int tests = 0;
    int outside = 0;
};
outside_count count_outside(const fips_run& run, std::span<const acvp_vector_set> sets);

// Where a refused test is reported: the request's name for messages, and the stream; and where
// the module's indicator of its derivations goes, where given.
struct refusal_log {
    const char* file;
    std::FILE* stream;
    approval* said = nullptr;
};

// Derives the test at `index` of `group` into `out`, its values found again in the request.
// When the library refuses, reports it on `log` with the library's reasons and returns false.
bool answer_test_at(const fips_run& run, const acvp_vector_set& set, const acvp_group& group,
                    std::size_t index, unsigned char* out, const refusal_log& log);

// The answers of a test as the response takes them, or null where the test is refused.
using answer_source = std::function<const unsigned char*(
    const acvp_vector_set& set, const acvp_group& group, std::size_t index)>;
// The answers that answer_vector_set holds.
answer_source held_answers();
// Each test derived as it is asked for, refusals reported on standard error under `req_path`;
// nothing is held but the last test's answers.
answer_source derived_answers(const fips_run& run, const char* req_path);

// Writes the response to `request` as every JSON file is written: the request's form, each
// vector set at `located` replaced by the answers of `sets` (vsId, algorithm, mode, revision,
// isSample when the request has it, and testGroups of tgId and tests of tcId and the kind's
// outputs in upper-case hex), every other element of an array kept in its place. Each test's
// answers come from `answer_of`; at a test it refuses the writing stops, and the result is
// false. The vector sets' own elements of `request` are not read.
bool put_response(const json_document& request, const std::vector<located_set>& located,
                  const std::vector<acvp_vector_set>& sets, const answer_source& answer_of,
                  std::FILE* stream);

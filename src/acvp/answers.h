// The answers to vector sets, from the library's KDFs, and the response that carries them in the
// form that ACVP expects.
#pragma once

#include <cstdio>
#include <vector>

#include "acvp/vector_set.h"
#include "crypto/fips_mode.h"

// Derives every test of `set` into its groups' answers. When the library refuses a test, reports
// it under `req_path` with the library's reasons on standard error, marks it refused, and returns
// false: at once, or with `every_test` once every other test is answered; then the tests refused
// for one cause are counted in `set.refusals`, and the reasons written once a cause: the first
// test's line and reasons, and how many more it refused.
bool answer_vector_set(const fips_run& run, acvp_vector_set& set, const char* req_path,
                       bool every_test);

// Writes the response to `request` as every JSON file is written (put_json): the request's form,
// each vector set at `located` replaced by the answers of `sets` (vsId, algorithm, mode,
// revision, isSample when the request has it, and testGroups of tgId and tests of tcId and the
// kind's outputs in upper-case hex), every other element of an array kept in its place. The
// vector sets' own elements of `request` are not read.
void put_response(const json_document& request, const std::vector<located_set>& located,
                  const std::vector<acvp_vector_set>& sets, std::FILE* stream);

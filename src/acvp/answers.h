// The answers to a vector set, from the library's KDFs, in the response form that ACVP expects.
#pragma once

#include <optional>

#include "acvp/vector_set.h"
#include "crypto/fips_mode.h"

// Derives every test of `set` and returns its response: vsId, algorithm, mode, revision,
// isSample when the request has it, and testGroups of tgId and tests of tcId and the kind's
// outputs (upper-case hex). When the library refuses a test, reports it under `req_path` with
// the library's reasons on standard error and returns nothing.
std::optional<ordered_json> answer_vector_set(const fips_run& run, const located_set& request,
                                              const acvp_vector_set& set, const char* req_path);

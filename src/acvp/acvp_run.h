// One ACVP request file answered with the module: read and checked whole, derived, and its
// response published whole.
#pragma once

#include <cstdio>
#include <vector>

#include "acvp/answers.h"
#include "crypto/fips_mode.h"
#include "textutil/named_text.h"

// A request as far as it got: its document (which the response carries), its vector sets and
// where each stands in the file.
struct answered_request {
    json_document request;
    std::vector<located_set> located;
    std::vector<acvp_vector_set> sets;
};

// Reads the request and checks every vector set whole; false after reporting its fault under its
// name on standard error.
bool read_request(const named_text& req, answered_request& a);

// Answers every vector set into its groups' answers: false at the first test the library refuses,
// or, with `every_test`, once every other test is answered too (each refused test then fails on
// its own).
bool answer_sets(const fips_run& run, const char* req_path, answered_request& a, bool every_test);

// Whether a response to `rsp_path` ("-": standard output) would be written into the file at
// `other`.
bool writes_into(const char* rsp_path, const char* other);

// Writes the response, each test's answers from `answer_of`, never over the request (nor over
// `keep`, the expected results, when given); `on_stdout` tells whether it went to standard
// output's file. A test refused on the way leaves no response. False after saying why.
bool write_response(const char* req_path, const char* rsp_path, const char* keep,
                    const answered_request& a, const answer_source& answer_of, bool& on_stdout);

// "REQ: not enough memory for its answers" on standard error.
void report_no_memory(const char* req_path);

// Answers the vector sets of `req_path` into `rsp_path` ("-" for standard output), each test as it
// is written where the response goes to a file. Returns 0, or 1 on any fault; on a fault nothing
// is written.
int run_acvp(const fips_run& run, const char* req_path, const char* rsp_path);

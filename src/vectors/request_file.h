// Turning one request file into its response file.
#pragma once

#include <cstdio>
#include <string>

#include "crypto/tls_prf.h"
#include "reading/answer_file.h"

// How a request file is run beyond its paths.
struct request_run {
    std::FILE* log = stdout;                   // the trace and the messages
    case_comparison* compare = nullptr;        // gets each derived case, when given
    const char* expected = nullptr;            // known answers, which the response must not replace
    bool messages_only = false;                // no trace and no informational lines in the log
    const std::string* request_text = nullptr; // the request in memory, named by its path
    const char* list = nullptr; // the request list the file came from, which it must not replace
};

// Processes the request file at `req_path` into the response file at `rsp_path`, or, when
// `rsp_path` is null, at the path derived from the request's ("req/" -> "rsp/", ".req" -> ".rsp").
// Returns 0 when the request was read to its end, 1 on a format violation or failed derivation,
// -1 when a path is missing, a file cannot be opened, read or written, or memory runs out
// ("Out of memory" on standard error; no response appears). A response that holds answers made
// outside the module gets a line saying so on standard error (but in a check, which writes none).
int proc_file(const tls_prf_set& prf, const char* req_path, const char* rsp_path,
              const request_run& run = {});

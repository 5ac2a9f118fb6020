// Turning one request file into its response file.
#pragma once

#include "crypto/tls_prf.h"

// Processes the request file at `req_path` into the response file at `rsp_path`, or, when
// `rsp_path` is null, at the path derived from the request's ("req/" -> "rsp/", ".req" -> ".rsp").
// Returns 0 when the request was read to its end, 1 on a format violation or failed derivation,
// -1 when a path is missing or a file cannot be opened, read or written.
int proc_file(const tls_prf_set& prf, const char* req_path, const char* rsp_path);

// TLS master secret and key block of a request file's case.
#pragma once

#include <cstdio>

#include "crypto/tls_prf.h"
#include "textutil/buffered_text.h"
#include "vectors/tls_records.h"

// Derives the case's master secret and key block and writes their two lines to `rsp`. On
// failure prints the reason to `log`, writes nothing and returns false.
bool derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                     buffered_text& rsp, std::FILE* log);

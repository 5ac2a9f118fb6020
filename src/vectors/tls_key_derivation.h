// TLS master secret and key block of a request file's case.
#pragma once

#include <cstdio>

#include "crypto/tls_prf.h"
#include "reading/answer_file.h"
#include "textutil/buffered_text.h"
#include "vectors/tls_records.h"

// Whether a group of this version (10 or 12) and digest bits is answered outside the module.
inline bool answered_outside(const tls_prf_set& prf, int tls_version, int sha_bits) {
    const std::optional<prf_hash> p = request_file_prf(tls_version, sha_bits);
    return p && answered_outside(prf, *p);
}

// The same of an answer's case, as a comparison asks it.
inline outside_case cases_answered_outside(const tls_prf_set& prf) {
    return [&prf](const case_key& k) { return answered_outside(prf, k.tls_version, k.sha_bits); };
}

// How a case's derivation went: derived (and marked not approved by the module's indicator, or
// not), no PRF for its group's version or digest, or refused by the library.
enum class derivation { derived, not_approved, no_prf, refused };

// Derives the case's master secret and key block and writes their two lines to `rsp`. On
// failure prints the reason to `log` and writes nothing.
derivation derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                           buffered_text& rsp, std::FILE* log);

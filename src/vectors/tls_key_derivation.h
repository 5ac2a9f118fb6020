// TLS master secret and key block of a request file's case.
#pragma once

#include <cstdio>

#include "crypto/tls_prf.h"
#include "textutil/buffered_text.h"
#include "reading/answer_file.h"
#include "vectors/tls_records.h"

// Whether a group of this version (10 or 12) and digest bits runs on MD5+SHA-1: TLS 1.0/1.1, and
// TLS 1.2 groups that name SHA-1.
inline bool uses_md5_sha1(int tls_version, int sha_bits) {
    return tls_version == 10 || sha_bits == 1;
}

// Whether such a group's cases are answered outside the module under test.
inline bool answered_outside(const tls_prf_set& prf, int tls_version, int sha_bits) {
    return uses_md5_sha1(tls_version, sha_bits) && answered_outside(prf, prf_digest::md5_sha1);
}

// The same of an answer's case, as a comparison asks it.
inline outside_case cases_answered_outside(const tls_prf_set& prf) {
    return [&prf](const case_key& k) { return answered_outside(prf, k.tls_version, k.sha_bits); };
}

// Derives the case's master secret and key block and writes their two lines to `rsp`. On
// failure prints the reason to `log`, writes nothing and returns false.
bool derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                     buffered_text& rsp, std::FILE* log);

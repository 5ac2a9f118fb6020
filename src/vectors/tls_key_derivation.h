// TLS master secret and key block through the crypto library's TLS PRF.
#pragma once

#include <cstdio>

#include "vectors/handles.h"
#include "vectors/tls_records.h"

// The TLS1-PRF implementations of one run, fetched once.
struct tls_prf_set {
    // From the FIPS provider in the default library context: SHA-256 and SHA-384.
    kdf_ptr fips;
    // MD5+SHA-1 cannot come from the FIPS provider, which has no MD5. It is served by a library
    // context of its own that holds only the "default" provider and is used for this PRF alone.
    // Members are released in reverse order: the KDF, then the provider, then its context.
    lib_ctx_ptr md5_sha1_ctx;
    provider_ptr md5_sha1_provider;
    kdf_ptr md5_sha1;
};

// Fetches both PRFs; false when the library refuses, with the reasons on its error queue.
// The FIPS provider must be the default context's already.
bool fetch_tls_prf(tls_prf_set& prf);

// Derives the case's master secret and key block and writes their two lines to `rsp`. On
// failure prints the reason on standard output, writes nothing and returns false.
bool derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                     std::FILE* rsp);

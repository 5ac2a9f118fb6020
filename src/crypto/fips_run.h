// What a run holds of the crypto library: a library context of the module under test alone, the
// module, and the KDFs fetched once from it.
#pragma once

#include <string>

#include "crypto/handles.h"
#include "crypto/tls13_kdf.h"
#include "crypto/tls_prf.h"

struct fips_run {
    lib_ctx_ptr ctx;             // the module's context; released last
    std::string module = "fips"; // the module's provider name
    provider_ptr fips;
    tls_prf_set prf;
    tls13_kdf_set tls13;
    bool indicator = false; // the module gives an approved-service indicator
};

// Whether the provider of an algorithm the run fetched is the module under test, the instance
// that the run loaded.
inline bool from_module(const fips_run& run, const OSSL_PROVIDER* provider) {
    return provider != nullptr && provider == run.fips.get();
}

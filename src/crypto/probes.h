// What the FIPS module serves, probed: one derivation through it succeeds, the library says that
// the KDF and its digest came from the module, and its indicator (where it gives one) does not
// mark it not approved. The error queue is left empty.
#pragma once

#include <string>

#include "crypto/fips_run.h"

// How the module takes a service it is probed for.
enum class probed { served, refused, marked };

// The TLS PRF with this digest (MD5+SHA-1: the TLS 1.0/1.1 PRF).
probed probe_tls_prf(const fips_run& run, prf_digest d);
inline bool fips_serves_tls_prf(const fips_run& run, prf_digest d) {
    return probe_tls_prf(run, d) == probed::served;
}

// The TLS 1.3 key schedule on this hash.
probed probe_tls13(const fips_run& run, tls13_hash h);

// The words of a service left out of a registration: "the FIPS provider does not serve its WHAT",
// or that the module marks it not approved.
std::string left_out_because(probed p, const std::string& what);

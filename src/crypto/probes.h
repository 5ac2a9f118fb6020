// What the FIPS module serves, probed: one derivation through it succeeds, and the library says
// that the KDF and its digest came from the FIPS provider. The error queue is left empty.
#pragma once

#include "crypto/fips_mode.h"

// The TLS PRF with this digest (MD5+SHA-1: the TLS 1.0/1.1 PRF).
bool fips_serves_tls_prf(const fips_run& run, prf_digest d);

// The TLS 1.3 key schedule on this hash.
bool fips_serves_tls13(const fips_run& run, tls13_hash h);

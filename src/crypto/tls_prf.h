// The crypto library's TLS PRF (TLS1-PRF): the PRFs of one run and the one call into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "crypto/byte_span.h"
#include "crypto/handles.h"
#include "crypto/indicator.h"
#include "tables/tls_prfs.h"

// Which hash or hashes the PRF runs on.
using prf_digest = prf_hash;

// The library's name of the PRF's digest ("MD5-SHA1", "SHA256", ...).
const char* digest_name(prf_digest d);

// The TLS1-PRF implementations of one run, fetched once.
struct tls_prf_set {
    // From the module's library context: the SHA-2 PRFs.
    kdf_ptr fips;
    // MD5+SHA-1 cannot come from the FIPS provider, which has no MD5. It is served by a library
    // context of its own that holds only the "default" provider and is used for this PRF alone.
    // Members are released in reverse order: the KDF, then the provider, then its context.
    lib_ctx_ptr md5_sha1_ctx;
    provider_ptr md5_sha1_provider;
    kdf_ptr md5_sha1;
    // A module that serves MD5+SHA-1 itself with fips=yes answers it too: nothing is then
    // answered outside it.
    bool md5_sha1_in_module = false;
    // Whether each derivation's indicator is read: not where the start found the module has none.
    bool indicator = true;
};

// Whether derivations on `d` are answered outside the module (by the context of its own), and so
// check nothing of it.
inline bool answered_outside(const tls_prf_set& prf, prf_digest d) {
    return d == prf_digest::md5_sha1 && !prf.md5_sha1_in_module;
}

// Fetches both PRFs, the module's from `module` (whose default properties must be FIPS's
// already); false when the library refuses, with the reasons on its error queue.
bool fetch_tls_prf(tls_prf_set& prf, OSSL_LIB_CTX* module);

// One derivation: out_len bytes of PRF(secret, label + seeds), the pieces concatenated in order.
struct prf_call {
    prf_digest digest;
    byte_span secret;
    std::array<byte_span, 3> label_and_seeds; // the label first; unused pieces stay empty
    unsigned char* out;
    std::size_t out_len;
    approval* said = nullptr; // where given, gets what the module's indicator says of it
};

// Runs the call through the library. False when the library refuses, with whatever reasons it
// gives on its error queue. An output of 0 bytes is empty and needs no call.
bool tls_prf(const tls_prf_set& prf, const prf_call& call);

// Runs the call through the FIPS provider's PRF whatever its digest (MD5+SHA-1 included, which
// that provider lacks): what the module itself serves.
bool fips_tls_prf(const tls_prf_set& prf, const prf_call& call);

// What a refusal by that check is, as the lines of a check name it.
inline constexpr char ems_refusal_words[] =
    "the module refuses the TLS 1.2 master secret without the extended master secret";

// How the module takes the TLS 1.2 PRF's "master secret" on this digest, where it serves the
// "extended master secret": as it takes that, refused (the EMS check of newer FIPS providers),
// or derived and marked not approved by its indicator. The error queue is left empty.
enum class ems_stance { none, refused, marked };
ems_stance without_ems(const tls_prf_set& prf, prf_digest d);
// Whether it refuses it.
bool refuses_master_secret_without_ems(const tls_prf_set& prf, prf_digest d);

// After a refused call: empties the error queue onto `out` (standard error by default) and, when
// the library gave no reason, adds one line saying what was asked; a master secret that the
// module's EMS check refused gets a line saying so.
void report_prf_failure(const tls_prf_set& prf, const prf_call& call, std::FILE* out = stderr);

// The module's TLS KDFs driven as an audit drives them: one derivation on a context the audit
// chooses (fresh, reset after another derivation, duplicated, or with one of the module's own
// per-context checks turned off), and what the module did: refused, or derived with what its
// approved-service indicator said.
#pragma once

#include <string>
#include <vector>

#include "crypto/byte_span.h"
#include "crypto/fips_run.h"
#include "crypto/indicator.h"

// One derivation: TLS1-PRF of a secret and seed pieces, or TLS13-KDF's extract of a key (the
// early secret: no salt), on the library's digest.
struct kdf_probe {
    bool tls13 = false;
    const char* digest = "";
    byte_span secret;             // TLS1-PRF's secret, TLS13-KDF's key
    std::vector<byte_span> seeds; // TLS1-PRF's seed pieces, the label first
    std::size_t out_len = 0;
};

// The context a derivation is made on.
enum class kdf_path {
    fresh,     // a new context
    reset,     // a context that made another derivation, then EVP_KDF_CTX_reset
    duplicate, // EVP_KDF_CTX_dup of a context set up for it
    override,  // a new context with one per-context check set to 0
};

struct kdf_outcome {
    bool derived = false;
    bool no_path = false; // the module cannot make the context (no duplicate of its KDF)
    approval said = approval::none;
    std::string reasons; // the library's words for a refusal, "; " between them
    std::vector<unsigned char> out;
};

// The probe through the module on `path`: for reset, after `before` on the same context; for
// override, with `check` ("ems_check", ...) set to 0. The error queue is left empty.
kdf_outcome derive_on(const fips_run& run, const kdf_probe& probe, kdf_path path,
                      const kdf_probe& before, const char* check = nullptr);

// The per-context checks of the module's KDF that it accepts a setting for: those of
// "ems_check", "digest-check" and "key-check" its settable parameters list.
std::vector<std::string> context_checks(const fips_run& run, bool tls13);

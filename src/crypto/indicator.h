// The module's approved-service indicator: what it says of each derivation it made.
#pragma once

#include <openssl/kdf.h>

// Approved (the indicator says 1), not approved (0), or nothing: the module gives no indicator.
enum class approval : unsigned char { none, approved, not_approved };

// The indicator of the derivation `ctx` last made, read as a FIPS provider of 3.4 or later gives
// it ("fips-indicator"); none where the module leaves it unset.
approval read_approval(EVP_KDF_CTX* ctx);

// Folds one derivation's word into what a test of several says: one not approved makes the whole
// not approved, one without a word leaves nothing to say of it but that.
inline void fold_approval(approval* whole, approval one) {
    if (whole == nullptr || *whole == approval::not_approved) {
        return;
    }
    if (one == approval::not_approved || one == approval::none) {
        *whole = one;
    }
}

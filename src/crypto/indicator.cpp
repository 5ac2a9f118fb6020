/*
 * Asks a KDF context, after it has derived, whether the module counts that derivation as approved.
 */
#include "crypto/indicator.h"

#include <array>

#include <openssl/params.h>

namespace {

// OSSL_KDF_PARAM_FIPS_APPROVED_INDICATOR, which OpenSSL 3.0's headers lack.
constexpr char indicator_param[] = "fips-indicator";

} // namespace

approval read_approval(EVP_KDF_CTX* ctx) {
    int said = -1;
    std::array<OSSL_PARAM, 2> params = {
        OSSL_PARAM_construct_int(indicator_param, &said),
        OSSL_PARAM_construct_end(),
    };
    // A get call can succeed without filling a parameter the provider does not know, hence the
    // second test.
    if (EVP_KDF_CTX_get_params(ctx, params.data()) != 1 ||
        OSSL_PARAM_modified(params.data()) == 0) {
        return approval::none;
    }
    return said == 1 ? approval::approved : approval::not_approved;
}

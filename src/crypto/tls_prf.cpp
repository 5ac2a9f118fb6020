#include "crypto/tls_prf.h"

#include <cstdio>

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "crypto/error_dump.h"

namespace {

// The library's TLS1-PRF takes at most this many bytes of label and seed together.
constexpr std::size_t library_seed_limit = 1024;

std::size_t seed_len(const prf_call& call) {
    std::size_t n = 0;
    for (const byte_span& piece : call.label_and_seeds) {
        n += piece.len;
    }
    return n;
}

} // namespace

const char* digest_name(prf_digest d) {
    switch (d) {
    case prf_digest::md5_sha1:
        return "MD5-SHA1";
    case prf_digest::sha256:
        return "SHA256";
    case prf_digest::sha384:
        return "SHA384";
    case prf_digest::sha512:
        return "SHA512";
    }
    return "";
}

bool fetch_tls_prf(tls_prf_set& prf) {
    prf.fips.reset(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_TLS1_PRF, nullptr));
    prf.md5_sha1_ctx.reset(OSSL_LIB_CTX_new());
    if (!prf.fips || !prf.md5_sha1_ctx) {
        return false;
    }
    prf.md5_sha1_provider.reset(OSSL_PROVIDER_load(prf.md5_sha1_ctx.get(), "default"));
    if (!prf.md5_sha1_provider) {
        return false;
    }
    prf.md5_sha1.reset(EVP_KDF_fetch(prf.md5_sha1_ctx.get(), OSSL_KDF_NAME_TLS1_PRF, nullptr));
    return prf.md5_sha1 != nullptr;
}

namespace {

bool derive_with(EVP_KDF* kdf, const prf_call& call) {
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(kdf));
    if (!ctx) {
        return false;
    }
    const auto& seeds = call.label_and_seeds;
    const std::array<OSSL_PARAM, 6> params = {
        OSSL_PARAM_construct_utf8_string(param_names.digest,
                                         const_cast<char*>(digest_name(call.digest)), 0),
        octet_param(param_names.secret, call.secret),
        octet_param(param_names.seed, seeds[0]),
        octet_param(param_names.seed, seeds[1]),
        octet_param(param_names.seed, seeds[2]),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), call.out, call.out_len, params.data()) > 0;
}

} // namespace

bool tls_prf(const tls_prf_set& prf, const prf_call& call) {
    // The library refuses an output length of 0.
    if (call.out_len == 0) {
        return true;
    }
    return derive_with(call.digest == prf_digest::md5_sha1 ? prf.md5_sha1.get() : prf.fips.get(),
                       call);
}

bool fips_tls_prf(const tls_prf_set& prf, const prf_call& call) {
    return derive_with(prf.fips.get(), call);
}

void report_prf_failure(const prf_call& call) {
    if (dump_error_queue() != 0) {
        return;
    }
    const std::size_t seed = seed_len(call);
    std::fprintf(stderr,
                 "The library's TLS PRF (%s) refused a %zu-byte secret, %zu bytes of label and "
                 "seed and %zu bytes of output without giving a reason%s\n",
                 digest_name(call.digest), call.secret.len, seed, call.out_len,
                 seed > library_seed_limit ? "; it takes at most 1024 bytes of label and seed"
                                           : "");
}

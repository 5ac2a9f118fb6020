/*
 * Derives TLS PRF output through OpenSSL's EVP_KDF interface and explains the calls that are
 * refused. fetch_tls_prf must first fill the set; then tls_prf and fips_tls_prf pick a KDF from it
 * and hand the call to derive_with, which does the work on a context of its own. without_ems
 * probes the module with fixed inputs over that same path, and report_prf_failure uses the probe
 * to add a note once it has emptied the error queue.
 */
#include "crypto/tls_prf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <openssl/core_names.h>
#include <openssl/err.h>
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
    case prf_digest::sha2_256:
        return "SHA256";
    case prf_digest::sha2_384:
        return "SHA384";
    case prf_digest::sha2_512:
        return "SHA512";
    }
    return "";
}

// The separate context must exist before the provider is loaded into it, and the provider before
// the KDF is fetched from it. On false the set may be partly filled, its handles still owning what
// was obtained.
bool fetch_tls_prf(tls_prf_set& prf, OSSL_LIB_CTX* module) {
    prf.fips.reset(EVP_KDF_fetch(module, OSSL_KDF_NAME_TLS1_PRF, nullptr));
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

bool derive_with(EVP_KDF* kdf, const prf_call& call, bool indicator) {
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(kdf));
    if (!ctx) {
        return false;
    }
    const auto& seeds = call.label_and_seeds;
    // The seed parameter stands three times on purpose: the KDF joins repeated seeds in array
    // order, so the label must stay first.
    const std::array<OSSL_PARAM, 6> params = {
        text_param(param_names.digest, digest_name(call.digest),
                   std::char_traits<char>::length(digest_name(call.digest))),
        octet_param(param_names.secret, call.secret),
        octet_param(param_names.seed, seeds[0]),
        octet_param(param_names.seed, seeds[1]),
        octet_param(param_names.seed, seeds[2]),
        params_end,
    };
    if (EVP_KDF_derive(ctx.get(), call.out, call.out_len, params.data()) <= 0) {
        return false;
    }
    // Read after the derivation and from the same context, since the indicator speaks of the
    // operation just done.
    if (indicator) {
        fold_approval(call.said, read_approval(ctx.get()));
    }
    return true;
}

} // namespace

bool tls_prf(const tls_prf_set& prf, const prf_call& call) {
    // The library refuses an output length of 0; nothing is derived, so the module says nothing.
    if (call.out_len == 0) {
        return true;
    }
    return derive_with(answered_outside(prf, call.digest) ? prf.md5_sha1.get() : prf.fips.get(),
                       call, prf.indicator);
}

bool fips_tls_prf(const tls_prf_set& prf, const prf_call& call) {
    return derive_with(prf.fips.get(), call, prf.indicator);
}

ems_stance without_ems(const tls_prf_set& prf, prf_digest d) {
    // MD5+SHA-1 is the PRF of TLS 1.0 and 1.1, which the TLS 1.2 check does not concern.
    if (d == prf_digest::md5_sha1) {
        return ems_stance::none;
    }
    static constexpr std::string_view plain = "master secret";
    static constexpr std::string_view extended = "extended master secret";
    static constexpr std::array<unsigned char, 48> secret = {1, 2, 3};
    static constexpr std::array<unsigned char, 64> seed = {4, 5, 6};
    std::array<unsigned char, 48> out{};
    // Both start as approved and stay so when prf.indicator is false; then only an outright
    // refusal can be told apart, never a marking.
    approval plain_said = approval::approved;
    approval extended_said = approval::approved;
    const auto call = [&](std::string_view label, approval* said) {
        return prf_call{
            d,
            {secret.data(), secret.size()},
            {byte_span{reinterpret_cast<const unsigned char*>(label.data()), label.size()},
             byte_span{seed.data(), seed.size()},
             {}},
            out.data(),
            out.size(),
            said};
    };
    const bool plain_derived = fips_tls_prf(prf, call(plain, &plain_said));
    // The two probes differ in their label alone. Unless the extended one is derived and not
    // marked, the plain one's fate says nothing about the missing extension.
    const bool extended_served = fips_tls_prf(prf, call(extended, &extended_said)) &&
                                 extended_said != approval::not_approved;
    // A refused probe is an expected answer here, so its reasons must not reach a later report.
    ERR_clear_error();
    if (!extended_served) {
        return ems_stance::none;
    }
    return !plain_derived                         ? ems_stance::refused
           : plain_said == approval::not_approved ? ems_stance::marked
                                                  : ems_stance::none;
}

bool refuses_master_secret_without_ems(const tls_prf_set& prf, prf_digest d) {
    return without_ems(prf, d) == ems_stance::refused;
}

void report_prf_failure(const tls_prf_set& prf, const prf_call& call, std::FILE* out) {
    // Whether the refusal is a FIPS provider's check for the extended master secret; asked after
    // the queue is empty, so that its own refusal does not mix with the call's reasons.
    const auto ems_note = [&] {
        const byte_span label = call.label_and_seeds[0];
        static constexpr std::string_view master = "master secret";
        // Lengths are compared first, so memcmp reads 13 bytes only where the label has them;
        // "extended master secret" has 22 and does not match.
        if (label.len == master.size() && std::memcmp(label.data, master.data(), label.len) == 0 &&
            refuses_master_secret_without_ems(prf, call.digest)) {
            // The shared wording starts with a small "t"; skipping it and printing "T" makes it
            // open a sentence.
            std::fprintf(out,
                         "T%s (the EMS check of newer FIPS providers); it serves the extended "
                         "master secret (TLS-v1.2/KDF/RFC7627)\n",
                         ems_refusal_words + 1);
        }
    };
    if (dump_error_queue(out) != 0) {
        ems_note();
        return;
    }
    const std::size_t seed = seed_len(call);
    std::fprintf(out,
                 "The library's TLS PRF (%s) refused a %zu-byte secret, %zu bytes of label and "
                 "seed and %zu bytes of output without giving a reason%s\n",
                 digest_name(call.digest), call.secret.len, seed, call.out_len,
                 seed > library_seed_limit ? "; it takes at most 1024 bytes of label and seed"
                                           : "");
    ems_note();
}

/*
 * Finds out whether the module serves a TLS KDF by deriving from fixed inputs and throwing the
 * output away. Each probe first confirms that the digest and the KDF come from the module, then
 * derives; the chain of conditions stops at the first failure. outcome turns the result and the
 * indicator into one answer. The error queue is cleared at the end, including anything queued
 * before the call.
 */
#include "crypto/probes.h"

#include <array>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

// The digest as the FIPS context fetches it comes from the module under test.
bool fips_digest(const fips_run& run, const char* name) {
    const md_ptr md(EVP_MD_fetch(run.ctx.get(), name, nullptr));
    return md && from_module(run, EVP_MD_get0_provider(md.get()));
}

// Long enough for the longest hash; a probe takes as many bytes as it needs, such as 48 for
// SHA2-384.
constexpr std::array<unsigned char, tls13_max_hash_len> probe_secret = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<unsigned char, 32> probe_random = {9, 10, 11, 12};

// A failed derivation counts as refused whatever the indicator says, and a module that gives no
// indicator still counts as serving.
probed outcome(bool derived, approval said) {
    return !derived                         ? probed::refused
           : said == approval::not_approved ? probed::marked
                                            : probed::served;
}

} // namespace

probed probe_tls_prf(const fips_run& run, prf_digest d) {
    std::array<unsigned char, 128> out{};
    approval said = approval::approved;
    const prf_call call{d,
                        {probe_secret.data(), 48},
                        {byte_span{probe_random.data(), probe_random.size()}, {}, {}},
                        out.data(),
                        out.size(),
                        &said};
    // MD5+SHA-1 is one digest to the PRF, two to the provider.
    const bool digests = d == prf_digest::md5_sha1
                             ? fips_digest(run, "MD5") && fips_digest(run, "SHA1")
                             : fips_digest(run, digest_name(d));
    const bool derived = digests && from_module(run, EVP_KDF_get0_provider(run.prf.fips.get())) &&
                         fips_tls_prf(run.prf, call);
    ERR_clear_error();
    return outcome(derived, said);
}

probed probe_tls13(const fips_run& run, tls13_hash h) {
    std::array<unsigned char, tls13_max_hash_len> early{};
    std::array<unsigned char, tls13_max_hash_len> hashed{};
    std::array<unsigned char, tls13_max_hash_len> out{};
    // Has to start as approved, because fold_approval only ever lowers it. If the extract is
    // approved and the expand is not, it ends as not approved and the probe answers marked.
    approval said = approval::approved;
    const byte_span random{probe_random.data(), probe_random.size()};
    // The order matters: the extract fills `early` and the transcript hash fills `hashed`, and the
    // expand reads both.
    const bool derived = fips_digest(run, hash_info(h).name) &&
                         from_module(run, EVP_KDF_get0_provider(run.tls13.kdf.get())) &&
                         tls13_extract(run.tls13, h, {probe_secret.data(), hash_info(h).len},
                                       std::nullopt, early.data(), &said) &&
                         transcript_hash(run.tls13, h, std::span(&random, 1), hashed.data()) &&
                         tls13_expand(run.tls13, h, {early.data(), hash_info(h).len}, "c e traffic",
                                      {hashed.data(), hash_info(h).len}, out.data(), &said);
    ERR_clear_error();
    return outcome(derived, said);
}

// Call it only for a service that was not served: every value but marked gets the second wording.
std::string left_out_because(probed p, const std::string& what) {
    return p == probed::marked ? "the module marks its " + what +
                                     " not approved (its approved-service indicator says 0)"
                               : "the FIPS provider does not serve its " + what;
}

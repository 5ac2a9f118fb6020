/*
 * Makes one TLS1-PRF or TLS13-KDF derivation on a context brought into a chosen state, and records
 * either the output and its indicator or the library's reasons. derive_on creates the context,
 * set_up puts the probe's parameters on it, and derive_into runs it and fills the outcome. The
 * parameters go onto the context ahead of the derivation, so a duplicate carries them along. The
 * library's error queue is shared with the caller: each failure drains it into the outcome, and a
 * success clears it.
 */
#include "crypto/kdf_paths.h"

#include <array>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace {

constexpr std::array<const char*, 3> checks = {"ems_check", "digest-check", "key-check"};
constexpr char prefix[] = "tls13 ";
constexpr char derived_label[] = "derived";

EVP_KDF* kdf_of(const fips_run& run, bool tls13) {
    return tls13 ? run.tls13.kdf.get() : run.prf.fips.get();
}

// The probe's parameters, with `check` set to `off` (0) where one is given.
bool set_up(EVP_KDF_CTX* ctx, const kdf_probe& probe, const char* check) {
    std::vector<OSSL_PARAM> params;
    // The parameters hold pointers to mode and off, so both must stay alive until
    // EVP_KDF_CTX_set_params has read them.
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
    int off = 0;
    params.push_back(
        OSSL_PARAM_construct_utf8_string(param_names.digest, const_cast<char*>(probe.digest), 0));
    if (probe.tls13) {
        params.push_back(OSSL_PARAM_construct_int(param_names.mode, &mode));
        params.push_back(octet_param(param_names.key, probe.secret));
        params.push_back(octet_param(param_names.prefix, prefix, sizeof prefix - 1));
        params.push_back(octet_param(param_names.label, derived_label, sizeof derived_label - 1));
    } else {
        params.push_back(octet_param(param_names.secret, probe.secret));
        // Each piece is a separate parameter of the same name, and TLS1-PRF joins them in list
        // order: a label and two randoms make three entries and one seed.
        for (const byte_span& seed : probe.seeds) {
            params.push_back(octet_param(param_names.seed, seed));
        }
    }
    if (check != nullptr) {
        params.push_back(OSSL_PARAM_construct_int(check, &off));
    }
    params.push_back(OSSL_PARAM_construct_end());
    return EVP_KDF_CTX_set_params(ctx, params.data()) == 1;
}

// The library's words for what it refused, emptying its queue.
std::string library_words() {
    std::string words;
    // ERR_get_error removes the oldest entry each time, so the words come out in the order the
    // errors were raised.
    while (const unsigned long code = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(code);
        words += words.empty() ? "" : "; ";
        words += reason != nullptr ? reason : "reason " + std::to_string(ERR_GET_REASON(code));
    }
    return words.empty() ? "no reason given" : words;
}

// Derives on `ctx`, set up already, into the outcome.
void derive_into(EVP_KDF_CTX* ctx, std::size_t len, kdf_outcome& o) {
    o.out.assign(len, 0);
    // No parameters are passed here, as the context already has them. The indicator belongs to the
    // derivation just made, so it is read from the same context straight after.
    o.derived = EVP_KDF_derive(ctx, o.out.data(), len, nullptr) > 0;
    if (o.derived) {
        o.said = read_approval(ctx);
    } else {
        // Drops the zero-filled buffer, so a refusal never carries bytes that look like output.
        o.out.clear();
        o.reasons = library_words();
    }
}

} // namespace

kdf_outcome derive_on(const fips_run& run, const kdf_probe& probe, kdf_path path,
                      const kdf_probe& before, const char* check) {
    kdf_outcome o;
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(kdf_of(run, probe.tls13)));
    if (!ctx) {
        o.reasons = library_words();
        return o;
    }
    // The first derivation only leaves state behind for the reset to remove. Its result is
    // dropped, and its errors are cleared so that they cannot show up among the probe's reasons.
    if (path == kdf_path::reset) {
        kdf_outcome first;
        if (set_up(ctx.get(), before, nullptr)) {
            derive_into(ctx.get(), before.out_len, first);
        }
        ERR_clear_error();
        EVP_KDF_CTX_reset(ctx.get());
    }
    // On the other paths `check` is ignored; override with a null `check` behaves like fresh.
    if (!set_up(ctx.get(), probe, path == kdf_path::override ? check : nullptr)) {
        o.reasons = library_words();
        return o;
    }
    if (path == kdf_path::duplicate) {
        const kdf_ctx_ptr copy(EVP_KDF_CTX_dup(ctx.get()));
        if (!copy) {
            // Tells a KDF that cannot be duplicated from one that refused the derivation.
            o.no_path = true;
            o.reasons = library_words();
            return o;
        }
        derive_into(copy.get(), probe.out_len, o);
    } else {
        derive_into(ctx.get(), probe.out_len, o);
    }
    ERR_clear_error();
    return o;
}

std::vector<std::string> context_checks(const fips_run& run, bool tls13) {
    std::vector<std::string> found;
    const OSSL_PARAM* settable = EVP_KDF_settable_ctx_params(kdf_of(run, tls13));
    for (const char* check : checks) {
        // The list ends at an entry with a null key; a null list gives no checks.
        for (const OSSL_PARAM* p = settable; p != nullptr && p->key != nullptr; ++p) {
            if (std::strcmp(p->key, check) == 0) {
                found.emplace_back(check);
                break;
            }
        }
    }
    return found;
}

/*
 * Runs the extract and expand steps of the TLS 1.3 key schedule, and the transcript hash, on a KDF
 * and digests fetched once into a tls13_kdf_set. fetch_tls13_kdf has to succeed before the
 * derivations can work. tls13_extract and tls13_expand only build parameter lists; derive runs
 * each on a new context, so nothing carries over between calls. The caller chains the steps by
 * passing one output on as the next secret or salt.
 */
#include "crypto/tls13_kdf.h"

#include <cstdio>
#include <string>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/error_dump.h"

namespace {

// Indexed by the value of tls13_hash, so the order must match that enum; tls13_hash_named turns an
// index back into the enum value.
constexpr std::array<tls13_hash_info, tls13_hash_count> hashes = {{
    {"SHA1", 20},
    {"SHA2-224", 28},
    {"SHA2-256", 32},
    {"SHA2-384", 48},
    {"SHA2-512", 64},
    {"SHA2-512/224", 28},
    {"SHA2-512/256", 32},
    {"SHA3-224", 28},
    {"SHA3-256", 32},
    {"SHA3-384", 48},
    {"SHA3-512", 64},
}};

constexpr char label_prefix[] = "tls13 ";
constexpr char derived_label[] = "derived";

OSSL_PARAM digest_param(tls13_hash h) {
    const char* name = hash_info(h).name;
    return text_param(param_names.digest, name, std::char_traits<char>::length(name));
}

// Writes exactly the hash's length, so `out` needs that much room: 48 bytes for SHA2-384. `said`
// may be null, and stays untouched on failure or where the module has no indicator.
bool derive(const tls13_kdf_set& set, tls13_hash h, const OSSL_PARAM* params, unsigned char* out,
            approval* said) {
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(set.kdf.get()));
    if (!ctx || EVP_KDF_derive(ctx.get(), out, hash_info(h).len, params) <= 0) {
        return false;
    }
    if (set.indicator) {
        fold_approval(said, read_approval(ctx.get()));
    }
    return true;
}

} // namespace

const tls13_hash_info& hash_info(tls13_hash h) {
    return hashes[static_cast<std::size_t>(h)];
}

// The match is exact, case included: "SHA2-256" is found, "sha2-256" is not.
std::optional<tls13_hash> tls13_hash_named(std::string_view name) {
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (name == hashes[i].name) {
            return static_cast<tls13_hash>(i);
        }
    }
    return std::nullopt;
}

// Fails only when the KDF itself is missing, and then leaves the reasons queued. A digest that
// cannot be fetched stays null, which transcript_hash answers with false.
bool fetch_tls13_kdf(tls13_kdf_set& set, OSSL_LIB_CTX* module) {
    set.kdf.reset(EVP_KDF_fetch(module, OSSL_KDF_NAME_TLS1_3_KDF, nullptr));
    if (!set.kdf) {
        return false;
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        set.digests[i].reset(EVP_MD_fetch(module, hashes[i].name, nullptr));
    }
    // A digest this provider lacks is reported where a test needs it, not at every start.
    ERR_clear_error();
    return true;
}

bool tls13_extract(const tls13_kdf_set& set, tls13_hash h, byte_span ikm,
                   std::optional<byte_span> previous, unsigned char* out, approval* said) {
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
    // Two end markers leave slot 5 free for the salt while slot 6 still closes the list. The
    // prefix and label are needed in an extract because the KDF first expands the previous secret
    // with "derived" and uses the result as salt.
    std::array<OSSL_PARAM, 7> params = {
        int_param(param_names.mode, &mode),
        digest_param(h),
        octet_param(param_names.key, ikm),
        octet_param(param_names.prefix, label_prefix, sizeof label_prefix - 1),
        octet_param(param_names.label, derived_label, sizeof derived_label - 1),
        params_end,
        params_end,
    };
    if (previous) {
        params[5] = octet_param(param_names.salt, *previous);
    }
    return derive(set, h, params.data(), out, said);
}

// Pass the label without its prefix: "c e traffic" goes into the derivation as "tls13 c e
// traffic". The output always has the hash's length, which suits secrets but not shorter keys or
// IVs.
bool tls13_expand(const tls13_kdf_set& set, tls13_hash h, byte_span secret, std::string_view label,
                  byte_span transcript_hash, unsigned char* out, approval* said) {
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    const std::array<OSSL_PARAM, 7> params = {
        int_param(param_names.mode, &mode),
        digest_param(h),
        octet_param(param_names.key, secret),
        octet_param(param_names.prefix, label_prefix, sizeof label_prefix - 1),
        octet_param(param_names.label, label.data(), label.size()),
        octet_param(param_names.data, transcript_hash),
        params_end,
    };
    return derive(set, h, params.data(), out, said);
}

bool transcript_hash(const tls13_kdf_set& set, tls13_hash h, std::span<const byte_span> pieces,
                     unsigned char* out) {
    const EVP_MD* md = set.digests[static_cast<std::size_t>(h)].get();
    const md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (md == nullptr || !ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) {
        return false;
    }
    // The pieces hash as if joined, so where they are split makes no difference; no pieces at all
    // gives the hash of the empty message.
    for (const byte_span& piece : pieces) {
        if (EVP_DigestUpdate(ctx.get(), piece.data, piece.len) != 1) {
            return false;
        }
    }
    return EVP_DigestFinal_ex(ctx.get(), out, nullptr) == 1;
}

void report_tls13_failure(tls13_hash h, const char* step, std::FILE* out) {
    // The line below is printed only when the dump returns 0.
    if (dump_error_queue(out) != 0) {
        return;
    }
    std::fprintf(out,
                 "The library's TLS 1.3 key schedule (%s) refused the %s without giving a "
                 "reason\n",
                 hash_info(h).name, step);
}

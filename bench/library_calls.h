// The library's own calls for one test of a kind, as the tool makes them and nothing else: the
// two TLS1-PRF derivations of a case, or the TLS 1.3 schedule's three extracts, four transcript
// hashes and eight expands, one context per derivation, the KDFs fetched once.
#pragma once

#include <array>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/fips_mode.h"
#include "request_gen.h"

// Replays one test's key derivations on fixed inputs, so that each call of one_test() costs the
// same work and a caller can time it or count its instructions. The constructor settles the KDF
// and digest by kind, and one_test() then takes either the PRF path or the TLS 1.3 path. Each path
// feeds earlier outputs into later derivations through the member buffers and stops at the first
// failure. The KDF pointers are borrowed from the fips_run, which must outlive this object. Calls
// write to those shared buffers, so one object serves one thread at a time.
class library_calls {
public:
    library_calls(const fips_run& run, bench_kind kind)
        : kind_(kind), tls13_kdf_(run.tls13.kdf.get()),
          md_(EVP_MD_fetch(nullptr, kind == bench_kind::tls13_sha384 ? "SHA2-384" : "SHA2-256",
                           nullptr)) {
        // The TLS 1.3 kinds also end at sha2_512 here. That has no effect on them, because
        // schedule() reads neither prf_kdf_ nor prf_digest_.
        const prf_digest digest = kind == bench_kind::md5_sha1 ? prf_digest::md5_sha1
                                  : kind == bench_kind::sha256 ? prf_digest::sha2_256
                                  : kind == bench_kind::sha384 ? prf_digest::sha2_384
                                                               : prf_digest::sha2_512;
        prf_kdf_ = digest == prf_digest::md5_sha1 ? run.prf.md5_sha1.get() : run.prf.fips.get();
        prf_digest_ = const_cast<char*>(digest_name(digest));
    }

    // False when the library refuses a call.
    bool one_test() { return is_tls13(kind_) ? schedule() : prf(); }

private:
    bool prf() {
        const auto derive = [&](unsigned char* secret, const char* label, unsigned char* s1,
                                unsigned char* s2, unsigned char* out, size_t len) {
            const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(prf_kdf_));
            // TLS1-PRF joins repeated seed parameters in the order given, so the seed is 13 + 32 +
            // 32 = 77 bytes. Both labels are exactly 13 characters, and another label would need
            // its own length.
            const OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string("digest", prf_digest_, 0),
                OSSL_PARAM_construct_octet_string("secret", secret, 48),
                OSSL_PARAM_construct_octet_string("seed", const_cast<char*>(label), 13),
                OSSL_PARAM_construct_octet_string("seed", s1, 32),
                OSSL_PARAM_construct_octet_string("seed", s2, 32),
                OSSL_PARAM_construct_end(),
            };
            return ctx && EVP_KDF_derive(ctx.get(), out, len, params) > 0;
        };
        const auto kb_len = static_cast<size_t>(key_block_bytes(kind_));
        // The second derivation is keyed by the master_ that the first one has just written, so
        // the order matters and a failure skips it. kb_len must not exceed the 128 bytes of
        // key_block_.
        return derive(pms_, "master secret", r_[0], r_[1], master_, 48) &&
               derive(master_, "key expansion", r_[2], r_[3], key_block_, kb_len);
    }

    bool schedule() {
        const bool sha384 = kind_ == bench_kind::tls13_sha384;
        char* name = const_cast<char*>(sha384 ? "SHA2-384" : "SHA2-256");
        const size_t len = sha384 ? 48 : 32;
        const auto derive = [&](int mode, unsigned char* key, size_t key_len, unsigned char* salt,
                                const char* label, unsigned char* data, unsigned char* into) {
            const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(tls13_kdf_));
            // Slot 5 is kept for one optional parameter, salt or data, and the end markers after
            // it still close the list. A call may pass only one of them, since data would
            // overwrite salt.
            OSSL_PARAM params[8] = {
                OSSL_PARAM_construct_int("mode", &mode),
                OSSL_PARAM_construct_utf8_string("digest", name, 0),
                OSSL_PARAM_construct_octet_string("key", key, key_len),
                OSSL_PARAM_construct_octet_string("prefix", prefix_, 6),
                OSSL_PARAM_construct_octet_string("label", const_cast<char*>(label),
                                                  std::strlen(label)),
                OSSL_PARAM_construct_end(),
                OSSL_PARAM_construct_end(),
                OSSL_PARAM_construct_end(),
            };
            if (salt != nullptr) {
                params[5] = OSSL_PARAM_construct_octet_string("salt", salt, len);
            }
            if (data != nullptr) {
                params[5] = OSSL_PARAM_construct_octet_string("data", data, len);
            }
            return ctx && EVP_KDF_derive(ctx.get(), into, len, params) > 0;
        };
        static constexpr std::array<const char*, 8> labels = {
            "c e traffic",  "e exp master", "c hs traffic", "s hs traffic",
            "c ap traffic", "s ap traffic", "exp master",   "res master"};
        // The two tables pair each label with its secret and transcript hash: "res master", at
        // index 7, expands stages_[2] over hashes_[3].
        static constexpr std::array<int, 8> stage_of = {0, 0, 1, 1, 2, 2, 2, 2};
        static constexpr std::array<int, 8> hash_of = {0, 0, 1, 1, 2, 2, 2, 3};
        const int extract = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
        const int expand = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
        // Each extract takes the previous stage as its salt, which the KDF first expands under the
        // "derived" label. The first has no salt to pass.
        bool ok = derive(extract, psk_, 32, nullptr, "derived", nullptr, stages_[0]) &&
                  derive(extract, dhe_, 32, stages_[0], "derived", nullptr, stages_[1]) &&
                  derive(extract, zeros_, len, stages_[1], "derived", nullptr, stages_[2]);
        for (size_t i = 0; ok && i < 4; ++i) {
            // Hashes a growing prefix of messages_, whose rows are contiguous: 32, 64, 96, then
            // 128 bytes.
            ok = EVP_Digest(messages_, 32 * (i + 1), hashes_[i], nullptr, md_.get(), nullptr) == 1;
        }
        for (size_t i = 0; ok && i < labels.size(); ++i) {
            ok = derive(expand, stages_[stage_of[i]], len, nullptr, labels[i], hashes_[hash_of[i]],
                        out_[i]);
        }
        return ok;
    }

    bench_kind kind_;
    EVP_KDF* prf_kdf_ = nullptr;
    char* prf_digest_ = nullptr;
    EVP_KDF* tls13_kdf_;
    md_ptr md_;
    unsigned char pms_[48] = {1};
    unsigned char r_[4][32] = {{2}, {3}, {4}, {5}};
    unsigned char master_[48] = {};
    unsigned char key_block_[128] = {};
    unsigned char psk_[32] = {1};
    unsigned char dhe_[32] = {2};
    unsigned char messages_[4][32] = {{3}, {4}, {5}, {6}}; // CH, SH, SF, CF, one after another
    unsigned char zeros_[48] = {};
    unsigned char stages_[3][48] = {};
    unsigned char hashes_[4][48] = {};
    unsigned char out_[8][48] = {};
    // Seven bytes hold the terminating null, but only the first six, trailing space included, are
    // passed.
    char prefix_[7] = "tls13 ";
};

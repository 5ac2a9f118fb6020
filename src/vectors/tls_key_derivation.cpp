#include "vectors/tls_key_derivation.h"

#include <array>
#include <cstdio>

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "driver/error_dump.h"
#include "textutil/value_output.h"

namespace {

struct bytes {
    const unsigned char* data;
    int len;
};

struct prf_choice {
    EVP_KDF* kdf;
    const char* digest;
};

constexpr unsigned char master_secret_label[] = {'m', 'a', 's', 't', 'e', 'r', ' ',
                                                 's', 'e', 'c', 'r', 'e', 't'};
constexpr unsigned char key_expansion_label[] = {'k', 'e', 'y', ' ', 'e', 'x', 'p',
                                                 'a', 'n', 's', 'i', 'o', 'n'};

OSSL_PARAM octets(const char* key, bytes b) {
    // The library only reads input parameters; its interface is not const-correct.
    return OSSL_PARAM_construct_octet_string(key, const_cast<unsigned char*>(b.data),
                                             static_cast<size_t>(b.len));
}

// The TLS PRF of `secret` over label and seeds, which the library concatenates in this order.
bool tls_prf(prf_choice prf, bytes secret, bytes label, bytes seed1, bytes seed2,
             unsigned char* out, int out_len) {
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(prf.kdf));
    if (!ctx) {
        return false;
    }
    const std::array<OSSL_PARAM, 6> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(prf.digest), 0),
        octets(OSSL_KDF_PARAM_SECRET, secret),
        octets(OSSL_KDF_PARAM_SEED, label),
        octets(OSSL_KDF_PARAM_SEED, seed1),
        octets(OSSL_KDF_PARAM_SEED, seed2),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), out, static_cast<size_t>(out_len), params.data()) > 0;
}

// Which PRF the group's version and digest bits call for; prints why when there is none.
bool select_prf(const tls_prf_set& prf, const tls_group& group, prf_choice& choice) {
    if (group.tls_version != 10 && group.tls_version != 12) {
        std::printf("bad tls version %d\n", group.tls_version);
        return false;
    }
    if (group.tls_version == 10 || group.sha_bits == 1) {
        choice = {prf.md5_sha1.get(), "MD5-SHA1"};
    } else if (group.sha_bits == 256) {
        choice = {prf.fips.get(), "SHA256"};
    } else if (group.sha_bits == 384) {
        choice = {prf.fips.get(), "SHA384"};
    } else {
        std::printf("bad shabits %d\n", group.sha_bits);
        return false;
    }
    return true;
}

} // namespace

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

bool derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                     std::FILE* rsp) {
    prf_choice choice{};
    if (!select_prf(prf, group, choice)) {
        return false;
    }
    // Both values are computed before either is written, so a failure leaves no half case.
    // The library refuses an output length of 0, whose PRF output is empty anyway.
    const bool derived =
        tls_prf(choice, {tcase.pre_master_secret, group.pms_len},
                {master_secret_label, sizeof master_secret_label},
                {tcase.client_hello_random, tcase.client_hello_random_len},
                {tcase.server_hello_random, tcase.server_hello_random_len}, tcase.master_secret,
                master_secret_len) &&
        (group.key_block_len == 0 || tls_prf(choice, {tcase.master_secret, master_secret_len},
                                             {key_expansion_label, sizeof key_expansion_label},
                                             {tcase.server_random, tcase.server_random_len},
                                             {tcase.client_random, tcase.client_random_len},
                                             group.key_block.get(), group.key_block_len));
    if (!derived) {
        std::puts("Key derivation failed");
        std::fflush(stdout); // keep the message ahead of the library's reasons on a terminal
        dump_error_queue();
        return false;
    }
    print_hex_value("master_secret", tcase.master_secret, master_secret_len, rsp);
    print_hex_value("key_block", group.key_block.get(), group.key_block_len, rsp);
    return true;
}

// Owning handles for the crypto library's objects, each released by its own call.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

// EVP_KDF objects are reference-counted, so this drops one reference; a context made from the KDF
// keeps its own.
struct kdf_deleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct kdf_ctx_deleter {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct md_deleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct md_ctx_deleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
// Must run after everything fetched or loaded in the context is released. fips_run declares its
// context first for this, as members are destroyed in reverse order.
struct lib_ctx_deleter {
    void operator()(OSSL_LIB_CTX* ctx) const { OSSL_LIB_CTX_free(ctx); }
};
// Takes back one load of the provider. A pointer from a get0 call is borrowed and must not go into
// this handle.
struct provider_unloader {
    void operator()(OSSL_PROVIDER* prov) const { OSSL_PROVIDER_unload(prov); }
};
struct conf_deleter {
    void operator()(CONF* conf) const { NCONF_free(conf); }
};
// Frees a single BIO, not a chain linked behind it.
struct bio_deleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using kdf_ptr = std::unique_ptr<EVP_KDF, kdf_deleter>;
using kdf_ctx_ptr = std::unique_ptr<EVP_KDF_CTX, kdf_ctx_deleter>;
using md_ptr = std::unique_ptr<EVP_MD, md_deleter>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_deleter>;
using lib_ctx_ptr = std::unique_ptr<OSSL_LIB_CTX, lib_ctx_deleter>;
using provider_ptr = std::unique_ptr<OSSL_PROVIDER, provider_unloader>;
using conf_ptr = std::unique_ptr<CONF, conf_deleter>;
using bio_ptr = std::unique_ptr<BIO, bio_deleter>;

// The built FIPS provider's configuration that the tests run under, and variants of it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

// The module configuration (fipsmodule.cnf) that the active OPENSSL_CONF includes; empty when
// the system's own FIPS provider is in use, whose configuration is not ours to alter.
inline std::string included_module_config() {
    const char* conf = std::getenv("OPENSSL_CONF");
    if (conf == nullptr || std::getenv("OPENSSL_MODULES") == nullptr) {
        return "";
    }
    std::ifstream active(conf);
    std::string module_conf;
    for (std::string line; std::getline(active, line);) {
        if (line.starts_with(".include ")) {
            module_conf = line.substr(9);
        }
    }
    return module_conf;
}

// A configuration that includes `module_conf` and activates the fips provider and `others`.
inline std::string provider_config(const std::string& module_conf,
                                   std::initializer_list<const char*> others = {}) {
    std::string conf = "openssl_conf = openssl_init\n.include " + module_conf +
                       "\n[openssl_init]\nproviders = provider_sect\n"
                       "[provider_sect]\nfips = fips_sect\n";
    std::string sections;
    for (const char* name : others) {
        // Appended piece by piece: GCC 12 warns falsely on "[" + std::string(name) when optimising.
        conf.append(name).append(" = ").append(name).append("_sect\n");
        sections.append("[").append(name).append("_sect]\nactivate = 1\n");
    }
    return conf + sections;
}

// Whether the FIPS provider that the environment selects refuses a TLS PRF of more than 1024
// bytes of label and seed, as OpenSSL 3.0's does; 3.5's takes them. Asked of the provider itself,
// in this process, with a derivation of 1100 bytes.
inline bool module_refuses_long_prf_seeds() {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", "fips=yes");
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    unsigned char secret[48] = {1};
    unsigned char seed[1100] = {2};
    unsigned char out[48];
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        OSSL_PARAM_construct_octet_string("secret", secret, sizeof secret),
        OSSL_PARAM_construct_octet_string("seed", seed, sizeof seed),
        OSSL_PARAM_construct_end(),
    };
    const bool refused = ctx == nullptr || EVP_KDF_derive(ctx, out, sizeof out, params) <= 0;
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    ERR_clear_error();
    return refused;
}

// What the FIPS provider that the environment selects says of a TLS 1.2 PRF derivation on
// SHA-256 whose seed begins with `label`, on a fresh context and on the same context reset after
// it: 1, 0, or -1 for no indicator (or no derivation). Asked of the provider itself, in this
// process.
struct indicator_probe {
    int fresh = -1;
    int reset = -1;
};

inline indicator_probe probe_indicator(const std::string& label) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", "fips=yes");
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    unsigned char secret[48] = {3};
    std::string seed = label + "0123456789abcdef0123456789abcdef";
    unsigned char out[48];
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        OSSL_PARAM_construct_octet_string("secret", secret, sizeof secret),
        OSSL_PARAM_construct_octet_string("seed", seed.data(), seed.size()),
        OSSL_PARAM_construct_end(),
    };
    const auto said = [&] {
        int v = -1;
        OSSL_PARAM got[] = {OSSL_PARAM_construct_int("fips-indicator", &v),
                            OSSL_PARAM_construct_end()};
        EVP_KDF_CTX_get_params(ctx, got);
        return OSSL_PARAM_modified(got) != 0 ? v : -1;
    };
    indicator_probe p;
    if (ctx != nullptr && EVP_KDF_derive(ctx, out, sizeof out, params) > 0) {
        p.fresh = said();
        EVP_KDF_CTX_reset(ctx);
        if (EVP_KDF_derive(ctx, out, sizeof out, params) > 0) {
            p.reset = said();
        }
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    ERR_clear_error();
    return p;
}

// Whether that provider marks the TLS 1.2 master secret without the extended master secret not
// approved (its indicator says 0 on "master secret", as 3.5's does), so that every check fails
// those tests.
inline bool module_marks_master_secret_without_ems() {
    return probe_indicator("master secret").fresh == 0;
}

// For a test whose sets hold what such a module marks (kdf-components v1.2, TLS 1.2 request
// files, TLS 1.3 past its cipher suites' hashes) as a baseline that passes: its subject is not the
// module's approvals, which the Module tests and the audit check.
#define SKIP_WHERE_THE_MODULE_MARKS_SETS()                                                         \
    if (module_marks_master_secret_without_ems()) {                                                \
        GTEST_SKIP() << "this module marks services of these sets not approved";                   \
    }

#include "crypto/fips_mode.h"

#include <cstring>

#include <openssl/evp.h>
#include <openssl/ssl.h>

provider_ptr enter_fips_mode() {
    provider_ptr fips(OSSL_PROVIDER_load(nullptr, "fips"));
    if (!fips || EVP_default_properties_enable_fips(nullptr, 1) != 1 ||
        EVP_default_properties_is_fips_enabled(nullptr) != 1) {
        return nullptr;
    }
    OPENSSL_init_ssl(0, nullptr);
    return fips;
}

namespace {

bool from_fips(const EVP_KDF* kdf) {
    return std::strcmp(OSSL_PROVIDER_get0_name(EVP_KDF_get0_provider(kdf)), "fips") == 0;
}

} // namespace

bool start_fips_run(fips_run& run) {
    run.fips = enter_fips_mode();
    // A configuration that also activates other providers must not slip one in for the SHA-2
    // PRFs or the TLS 1.3 schedule: they come from the FIPS provider or not at all.
    return run.fips && fetch_tls_prf(run.prf) && from_fips(run.prf.fips.get()) &&
           fetch_tls13_kdf(run.tls13) && from_fips(run.tls13.kdf.get());
}

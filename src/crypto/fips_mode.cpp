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

bool start_fips_run(fips_run& run) {
    run.fips = enter_fips_mode();
    // A configuration that also activates other providers must not slip one in for the SHA-2
    // PRFs: they come from the FIPS provider or not at all.
    return run.fips && fetch_tls_prf(run.prf) &&
           std::strcmp(OSSL_PROVIDER_get0_name(EVP_KDF_get0_provider(run.prf.fips.get())),
                       "fips") == 0;
}

#include "crypto/fips_mode.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

provider_ptr enter_fips_mode() {
    provider_ptr fips(OSSL_PROVIDER_load(nullptr, "fips"));
    if (!fips || EVP_default_properties_enable_fips(nullptr, 1) != 1) {
        return nullptr;
    }
    OPENSSL_init_ssl(0, nullptr);
    return fips;
}

bool start_fips_run(fips_run& run) {
    run.fips = enter_fips_mode();
    return run.fips && fetch_tls_prf(run.prf);
}

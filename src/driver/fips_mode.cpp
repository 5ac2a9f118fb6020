#include "driver/fips_mode.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

bool enter_fips_mode() {
    // The provider stays loaded for the whole process; the library releases it at exit.
    if (OSSL_PROVIDER_load(nullptr, "fips") == nullptr) {
        return false;
    }
    if (EVP_default_properties_enable_fips(nullptr, 1) != 1) {
        return false;
    }
    OPENSSL_init_ssl(0, nullptr);
    return true;
}

// The least a FIPS-mode run can cost: enter FIPS mode as the tool does and fetch the same two
// PRFs and the TLS 1.3 KDF, then stop. The tool's start-up is measured beside this program.
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

int main() {
    OSSL_PROVIDER* fips = OSSL_PROVIDER_load(nullptr, "fips");
    if (fips == nullptr || EVP_default_properties_enable_fips(nullptr, 1) != 1) {
        return 1;
    }
    OPENSSL_init_ssl(0, nullptr);
    EVP_KDF* sha2 = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    OSSL_LIB_CTX* own = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* deflt = own != nullptr ? OSSL_PROVIDER_load(own, "default") : nullptr;
    EVP_KDF* md5_sha1 = deflt != nullptr ? EVP_KDF_fetch(own, "TLS1-PRF", nullptr) : nullptr;
    EVP_KDF* tls13 = EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr);
    const int status = sha2 != nullptr && md5_sha1 != nullptr && tls13 != nullptr ? 0 : 1;
    EVP_KDF_free(tls13);
    EVP_KDF_free(md5_sha1);
    OSSL_PROVIDER_unload(deflt);
    OSSL_LIB_CTX_free(own);
    EVP_KDF_free(sha2);
    OSSL_PROVIDER_unload(fips);
    return status;
}

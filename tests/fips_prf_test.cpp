// Which provider serves each PRF once the tool's start-up has run.
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "crypto/fips_mode.h"
#include "crypto/tls_prf.h"

namespace {

std::string provider_of(const EVP_KDF* kdf) {
    return OSSL_PROVIDER_get0_name(EVP_KDF_get0_provider(kdf));
}

TEST(FipsPrf, Sha2FromTheFipsProviderMd5Sha1FromItsOwnContext) {
    fips_run run;
    ASSERT_TRUE(start_fips_run(run));
    const tls_prf_set& prf = run.prf;
    EXPECT_EQ(provider_of(prf.fips.get()), "fips");
    EXPECT_EQ(provider_of(prf.md5_sha1.get()), "default");
    // The exemption is confined to its context: the default one still refuses MD5.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EXPECT_EQ(md5, nullptr);
    EVP_MD_free(md5);
}

} // namespace

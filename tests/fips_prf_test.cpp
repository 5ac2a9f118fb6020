// Which provider serves each PRF once the tool's start-up has run, also where the configuration
// makes the default provider available beside fips.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include "acvpjson/acvp_names.h"
#include "crypto/fips_mode.h"
#include "crypto/tls13_kdf.h"
#include "crypto/tls_prf.h"
#include "fips_config.h"

namespace {

std::string provider_of(const EVP_KDF* kdf) {
    return OSSL_PROVIDER_get0_name(EVP_KDF_get0_provider(kdf));
}

// The tool's start, then everything FIPS mode must mean. Returns the number of broken checks.
int broken_fips_checks() {
    fips_run run;
    if (!start_fips_run(run)) {
        std::fprintf(stderr, "the start failed\n");
        return 1;
    }
    int broken = 0;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "broken: %s\n", what);
            ++broken;
        }
    };
    expect(EVP_default_properties_is_fips_enabled(run.ctx.get()) == 1, "FIPS default properties");
    expect(provider_of(run.prf.fips.get()) == "fips", "SHA-2 PRFs from fips");
    expect(provider_of(run.prf.md5_sha1.get()) == "default", "MD5+SHA-1 from default");
    expect(provider_of(run.tls13.kdf.get()) == "fips", "TLS 1.3 key schedule from fips");
    for (const md_ptr& md : run.tls13.digests) {
        expect(md && std::string(OSSL_PROVIDER_get0_name(EVP_MD_get0_provider(md.get()))) == "fips",
               "TLS 1.3 transcript digests from fips");
    }
    // The exemption is confined to its context: the module's refuses MD5.
    EVP_MD* md5 = EVP_MD_fetch(run.ctx.get(), "MD5", nullptr);
    expect(md5 == nullptr, "MD5 refused in the module's context");
    EVP_MD_free(md5);
    return broken;
}

TEST(FipsPrf, Sha2AndTls13FromTheFipsProviderMd5Sha1FromItsOwnContext) {
    EXPECT_EQ(broken_fips_checks(), 0);
}

TEST(FipsPrf, FipsModeHoldsWhenTheDefaultProviderIsActiveToo) {
    const std::string module_conf = included_module_config();
    if (module_conf.empty()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use";
    }
    const std::filesystem::path conf = std::filesystem::temp_directory_path() /
                                       ("tls-kdf-default-too-" + std::to_string(getpid()));
    std::ofstream(conf) << provider_config(module_conf, {"base", "default"});
    // A fresh process, so that the library reads this configuration.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("OPENSSL_CONF", conf.c_str(), 1);
            std::exit(broken_fips_checks());
        },
        testing::ExitedWithCode(0), "");
    std::filesystem::remove(conf);
}

} // namespace

namespace {

// The reader names a TLS 1.3 group's hash by its place in ACVP's list, the module's side by the
// library's: the two lists are one, in one order, with the same output lengths.
TEST(Tls13Hashes, TheReadersListIsTheLibrarys) {
    ASSERT_EQ(tls13_hash_count, tls13_hmac_names.size());
    for (std::size_t i = 0; i < tls13_hash_count; ++i) {
        const tls13_hash_info& info = hash_info(static_cast<tls13_hash>(i));
        EXPECT_STREQ(info.name, tls13_hmac_names[i]);
        EXPECT_EQ(info.len, tls13_hmac_lens[i]) << info.name;
    }
}

} // namespace

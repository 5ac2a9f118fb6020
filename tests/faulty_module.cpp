// A module made faulty in a controlled way, preloaded into the tool: every derivation of the
// library's KDFs whose digest is named in TLS_KDF_FAULT_REFUSE is refused, and every one whose
// digest is named in TLS_KDF_FAULT_FLIP gets its first bit flipped (comma-separated names, as
// the tool hands them to the library: SHA384 for the TLS PRF, SHA2-384 for TLS 1.3).
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace {

bool listed(const char* variable, const char* digest) {
    const char* list = std::getenv(variable);
    if (list == nullptr || digest == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == digest) {
            return true;
        }
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    return false;
}

using derive_fn = int (*)(EVP_KDF_CTX*, unsigned char*, size_t, const OSSL_PARAM*);

} // namespace

extern "C" int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen,
                              const OSSL_PARAM params[]) {
    static const auto real = reinterpret_cast<derive_fn>(dlsym(RTLD_NEXT, "EVP_KDF_derive"));
    const char* digest = nullptr;
    if (const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_KDF_PARAM_DIGEST)) {
        OSSL_PARAM_get_utf8_string_ptr(p, &digest);
    }
    if (listed("TLS_KDF_FAULT_REFUSE", digest)) {
        return 0;
    }
    const int result = real(ctx, key, keylen, params);
    if (result > 0 && keylen > 0 && listed("TLS_KDF_FAULT_FLIP", digest)) {
        key[0] ^= 1;
    }
    return result;
}

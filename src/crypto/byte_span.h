// How the library is handed the bytes the crypto layer reads and does not own.
#pragma once

#include <cstddef>

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "textutil/byte_span.h"

// The names of the KDFs' parameters as the tool hands them over, together at the start of a page
// of their own. The provider compares each name with strcmp, whose vector form takes a longer
// path for a string near a page's end: held here, the names cost the same instructions per
// derivation whatever the layout of the code and data around them.
struct alignas(4096) kdf_param_names {
    char digest[16] = OSSL_KDF_PARAM_DIGEST;
    char secret[16] = OSSL_KDF_PARAM_SECRET;
    char seed[16] = OSSL_KDF_PARAM_SEED;
    char mode[16] = OSSL_KDF_PARAM_MODE;
    char key[16] = OSSL_KDF_PARAM_KEY;
    char prefix[16] = OSSL_KDF_PARAM_PREFIX;
    char label[16] = OSSL_KDF_PARAM_LABEL;
    char salt[16] = OSSL_KDF_PARAM_SALT;
    char data[16] = OSSL_KDF_PARAM_DATA;
};
inline constexpr kdf_param_names param_names{};

// An input parameter of the library's KDFs holding `len` bytes at `data`. Filled in place, as
// the library's own OSSL_PARAM_octet_string does: no call a parameter on the path of every test.
inline OSSL_PARAM octet_param(const char* key, const void* data, std::size_t len) {
    // The library takes a null pointer for a missing value, not for an empty one: an empty value
    // must give the same answer whether or not its store holds other bytes.
    static const unsigned char no_bytes = 0;
    // The library only reads input parameters; its interface is not const-correct.
    return {key, OSSL_PARAM_OCTET_STRING, const_cast<void*>(data != nullptr ? data : &no_bytes),
            len, OSSL_PARAM_UNMODIFIED};
}

// An input parameter holding a text of `len` characters, filled in place as above.
inline OSSL_PARAM text_param(const char* key, const char* text, std::size_t len) {
    return {key, OSSL_PARAM_UTF8_STRING, const_cast<char*>(text), len, OSSL_PARAM_UNMODIFIED};
}

// An input parameter holding the int at `value`, filled in place as above.
inline OSSL_PARAM int_param(const char* key, int* value) {
    return {key, OSSL_PARAM_INTEGER, value, sizeof(int), OSSL_PARAM_UNMODIFIED};
}

// The end of a list of parameters.
inline constexpr OSSL_PARAM params_end = OSSL_PARAM_END;

inline OSSL_PARAM octet_param(const char* key, byte_span b) {
    return octet_param(key, b.data, b.len);
}

// Bytes the crypto layer reads and does not own, and how the library is handed them.
#pragma once

#include <cstddef>

#include <openssl/params.h>

struct byte_span {
    const unsigned char* data = nullptr;
    std::size_t len = 0;
};

// An input parameter of the library's KDFs holding `len` bytes at `data`.
inline OSSL_PARAM octet_param(const char* key, const void* data, std::size_t len) {
    // The library takes a null pointer for a missing value, not for an empty one: an empty value
    // must give the same answer whether or not its store holds other bytes.
    static const unsigned char no_bytes = 0;
    // The library only reads input parameters; its interface is not const-correct.
    return OSSL_PARAM_construct_octet_string(
        key, const_cast<void*>(data != nullptr ? data : &no_bytes), len);
}

inline OSSL_PARAM octet_param(const char* key, byte_span b) {
    return octet_param(key, b.data, b.len);
}

// Digests and HMAC from a second crypto library (nettle), which shares no code with the module
// under test: the ground the reference KDFs stand on.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace reference {

using bytes = std::vector<unsigned char>;
using bytes_view = std::span<const unsigned char>;

enum class hash {
    md5,
    sha1,
    sha2_224,
    sha2_256,
    sha2_384,
    sha2_512,
    sha2_512_224,
    sha2_512_256,
    sha3_224,
    sha3_256,
    sha3_384,
    sha3_512,
};

// The hash's output length in bytes.
std::size_t hash_len(hash h);
// By ACVP's name ("SHA-1" and "SHA1" both name SHA-1); none for another name.
std::optional<hash> hash_named(std::string_view name);

// The hash of the pieces joined in order.
bytes digest(hash h, std::initializer_list<bytes_view> pieces);
// HMAC(key, the pieces joined in order).
bytes hmac(hash h, bytes_view key, std::initializer_list<bytes_view> pieces);

// A text's bytes, for labels.
inline bytes_view text_bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

} // namespace reference

// The PRFs of TLS 1.0 to 1.2 and what picks each: one table that the answering side, the
// reference's side and the readers read alike, so that no two of them can answer one header
// with different PRFs.
#pragma once

#include <array>
#include <optional>

// TLS 1.0/1.1's PRF of MD5 and SHA-1 halves, or TLS 1.2's P_hash of one SHA-2 hash.
enum class prf_hash { md5_sha1, sha2_256, sha2_384, sha2_512 };

struct tls_prf_row {
    prf_hash prf;
    const char* acvp_hash;      // a vector-set group's hashAlg ("SHA-1" with tlsVersion v1.0/1.1)
    const char* version_header; // the request file's version header; null: the format has none
};

inline constexpr std::array<tls_prf_row, 4> tls_prf_table = {{
    {prf_hash::md5_sha1, "SHA-1", "[TLS 1.0/1.1]"},
    {prf_hash::sha2_256, "SHA2-256", "[TLS 1.2, SHA-256]"},
    {prf_hash::sha2_384, "SHA2-384", "[TLS 1.2, SHA-384]"},
    {prf_hash::sha2_512, "SHA2-512", nullptr},
}};

constexpr const tls_prf_row& row_of(prf_hash p) {
    return tls_prf_table[static_cast<std::size_t>(p)];
}

// TLS 1.2's PRFs, in the order a registration lists their hashes.
inline constexpr std::array<prf_hash, 3> sha2_prfs = {prf_hash::sha2_256, prf_hash::sha2_384,
                                                      prf_hash::sha2_512};

// The PRF of a request file's group, from its version (10 after "[TLS 1.0/1.1]", 12 after
// "[TLS 1.2, SHA-N]") and its N (1 after "[TLS 1.0/1.1]"): MD5+SHA-1 for TLS 1.0/1.1 and for
// TLS 1.2 naming SHA-1, SHA-256 and SHA-384 as named; none for any other version or N (SHA-512
// included: the format's "bad shabits").
constexpr std::optional<prf_hash> request_file_prf(int tls_version, int sha_bits) {
    if (tls_version == 10 || (tls_version == 12 && sha_bits == 1)) {
        return prf_hash::md5_sha1;
    }
    if (tls_version == 12 && sha_bits == 256) {
        return prf_hash::sha2_256;
    }
    if (tls_version == 12 && sha_bits == 384) {
        return prf_hash::sha2_384;
    }
    return std::nullopt;
}

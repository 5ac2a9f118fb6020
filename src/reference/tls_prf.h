// The TLS 1.0 to 1.2 PRF and what is derived with it, from their definitions: P_hash and the TLS
// 1.2 PRF (RFC 5246 section 5), the TLS 1.0/1.1 PRF of MD5 and SHA-1 halves (RFC 2246 section
// 5), the master secret and key block (RFC 5246 sections 8.1 and 6.3) and the extended master
// secret (RFC 7627 section 4).
#pragma once

#include <cstddef>
#include <string_view>

#include "reference/hmac.h"
#include "tables/tls_prfs.h"

namespace reference {

// The PRF of a TLS version: TLS 1.0/1.1's MD5 and SHA-1 halves, or TLS 1.2's P_hash of one hash.
using ::prf_hash;

// P_hash(secret, seed) cut to `len` bytes.
bytes p_hash(hash h, bytes_view secret, bytes_view seed, std::size_t len);

// PRF(secret, label, seed) of `len` bytes.
bytes prf(prf_hash h, bytes_view secret, std::string_view label, bytes_view seed, std::size_t len);

struct tls_keys {
    bytes master_secret; // 48 bytes
    bytes key_block;
};

// The master secret from the pre-master secret and the hello randoms, then the key block.
tls_keys derive_tls_keys(prf_hash h, bytes_view pre_master_secret, bytes_view client_hello_random,
                         bytes_view server_hello_random, bytes_view client_random,
                         bytes_view server_random, std::size_t key_block_len);

// The extended master secret from the pre-master secret and the session hash, then the key block.
tls_keys derive_extended_keys(prf_hash h, bytes_view pre_master_secret, bytes_view session_hash,
                              bytes_view client_random, bytes_view server_random,
                              std::size_t key_block_len);

// A case of either derivation, its inputs and what the reference derives from them.
struct tls_prf_case {
    prf_hash hash = prf_hash::sha2_256;
    bool extended = false;
    bytes pre_master_secret;
    bytes client_hello_random; // the master secret's seed, without the extended master secret
    bytes server_hello_random;
    bytes session_hash; // the extended master secret's seed
    bytes client_random;
    bytes server_random;
    std::size_t key_block_len = 0;
    tls_keys keys;
};

// Fills in the case's keys.
void derive(tls_prf_case& c);

} // namespace reference

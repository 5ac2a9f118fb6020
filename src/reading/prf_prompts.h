// What a TLS PRF vector set's reader leaves for its answerer: kdf-components/tls/1.0 (TLS 1.0 to
// 1.2) and TLS-v1.2/KDF/RFC7627 (the extended master secret), each test a master secret and a
// key block.
#pragma once

#include <cstddef>

#include "reading/vector_set.h"
#include "tables/tls_prfs.h"

// A group's PRF: TLS 1.0/1.1's (MD5 and SHA-1), or TLS 1.2's on SHA2-256, -384 or -512.
inline prf_hash prf_of(const acvp_group& group) {
    return static_cast<prf_hash>(group.hash);
}

// The places of a test's values. The master secret's seed is one random pair for TLS
// components, or the session hash for the extended master secret.
enum prf_value : std::size_t {
    pre_master_secret,
    client_random,
    server_random,
    client_hello_random,
    server_hello_random,
    session_hash = client_hello_random,
};

constexpr std::size_t master_secret_len = 48;

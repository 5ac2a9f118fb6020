/*
 * Stretches a secret to a wanted length by chained HMAC and uses that twice per case: the
 * pre-master secret gives the master secret, which in turn gives the key block. The two
 * derivations differ only in the label and seed of the first step. The entry point for a case
 * picks one by its flag and stores both results in it.
 */
#include "reference/tls_prf.h"

namespace reference {

namespace {

constexpr std::size_t master_secret_len = 48;

bytes joined(std::initializer_list<bytes_view> pieces) {
    bytes out;
    for (const bytes_view p : pieces) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The server's random comes first here, the reverse of the master secret's seed; swapping them
// changes every key.
bytes key_block(prf_hash h, const bytes& master_secret, bytes_view client_random,
                bytes_view server_random, std::size_t len) {
    return prf(h, master_secret, "key expansion", joined({server_random, client_random}), len);
}

} // namespace

bytes p_hash(hash h, bytes_view secret, bytes_view seed, std::size_t len) {
    // A(0) = seed, A(i) = HMAC(secret, A(i-1)); the output is HMAC(secret, A(i) + seed), i >= 1.
    bytes out;
    bytes a(seed.begin(), seed.end());
    while (out.size() < len) {
        // Advanced before use, so the first block is made from A(1), not from the bare seed.
        a = hmac(h, secret, {a});
        const bytes block = hmac(h, secret, {a, seed});
        out.insert(out.end(), block.begin(), block.end());
    }
    // 48 bytes from a 32-byte hash take two rounds, 64 bytes, cut here to 48.
    out.resize(len);
    return out;
}

bytes prf(prf_hash h, bytes_view secret, std::string_view label, bytes_view seed, std::size_t len) {
    // Kept in a local because p_hash takes only a view of it.
    const bytes label_seed = joined({text_bytes(label), seed});
    switch (h) {
    case prf_hash::md5_sha1: {
        // Each half of the secret keys one hash; an odd secret's middle byte is in both.
        const std::size_t half = (secret.size() + 1) / 2;
        // A 5-byte secret has a half of 3: MD5 is keyed with bytes 0 to 2, SHA-1 with bytes 2 to
        // 4.
        bytes out = p_hash(hash::md5, secret.first(half), label_seed, len);
        const bytes sha1 = p_hash(hash::sha1, secret.last(half), label_seed, len);
        // Both streams were cut to len, so their differing block sizes, 16 and 20 bytes, don't
        // matter here.
        for (std::size_t i = 0; i < len; ++i) {
            out[i] ^= sha1[i];
        }
        return out;
    }
    case prf_hash::sha2_256:
        return p_hash(hash::sha2_256, secret, label_seed, len);
    case prf_hash::sha2_384:
        return p_hash(hash::sha2_384, secret, label_seed, len);
    case prf_hash::sha2_512:
        return p_hash(hash::sha2_512, secret, label_seed, len);
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

tls_keys derive_tls_keys(prf_hash h, bytes_view pre_master_secret, bytes_view client_hello_random,
                         bytes_view server_hello_random, bytes_view client_random,
                         bytes_view server_random, std::size_t key_block_len) {
    tls_keys keys;
    keys.master_secret = prf(h, pre_master_secret, "master secret",
                             joined({client_hello_random, server_hello_random}), master_secret_len);
    keys.key_block = key_block(h, keys.master_secret, client_random, server_random, key_block_len);
    return keys;
}

tls_keys derive_extended_keys(prf_hash h, bytes_view pre_master_secret, bytes_view session_hash,
                              bytes_view client_random, bytes_view server_random,
                              std::size_t key_block_len) {
    tls_keys keys;
    // The session hash is the whole seed; the randoms enter only the key block.
    keys.master_secret =
        prf(h, pre_master_secret, "extended master secret", session_hash, master_secret_len);
    keys.key_block = key_block(h, keys.master_secret, client_random, server_random, key_block_len);
    return keys;
}

void derive(tls_prf_case& c) {
    c.keys = c.extended ? derive_extended_keys(c.hash, c.pre_master_secret, c.session_hash,
                                               c.client_random, c.server_random, c.key_block_len)
                        : derive_tls_keys(c.hash, c.pre_master_secret, c.client_hello_random,
                                          c.server_hello_random, c.client_random, c.server_random,
                                          c.key_block_len);
}

} // namespace reference

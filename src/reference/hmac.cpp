/*
 * Computes plain digests and HMACs with Nettle, for any hash in its table. A hash value is an
 * index into two parallel tables, one of names and one of Nettle's descriptions, and the
 * descriptions supply the sizes and functions that digest() and hmac() use. Each call allocates
 * its own states, so calls share nothing but these constant tables.
 */
#include "reference/hmac.h"

#include <array>
#include <memory>

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

namespace reference {

namespace {

constexpr std::size_t hash_count = 12;

// ACVP's names, and Nettle's descriptions of the same hashes.
constexpr std::array<const char*, hash_count> names = {
    "MD5",          "SHA-1",        "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512",
    "SHA2-512/224", "SHA2-512/256", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
// The order must be that of names and of the hash enum. An entry out of place would silently
// compute with another hash than the one named.
const std::array<const nettle_hash*, hash_count> described = {
    &nettle_md5,      &nettle_sha1,     &nettle_sha224,     &nettle_sha256,
    &nettle_sha384,   &nettle_sha512,   &nettle_sha512_224, &nettle_sha512_256,
    &nettle_sha3_224, &nettle_sha3_256, &nettle_sha3_384,   &nettle_sha3_512};

const nettle_hash& meta(hash h) {
    return *described[static_cast<std::size_t>(h)];
}

// A hash state of the library's own size, freed on every way out.
using state = std::unique_ptr<unsigned char[]>;

// The size is known only at run time, from the description. The bytes start uninitialised, so init
// or nettle_hmac_set_key must come before any other use.
state new_state(const nettle_hash& m) {
    return state(new unsigned char[m.context_size]);
}

} // namespace

std::size_t hash_len(hash h) {
    return meta(h).digest_size;
}

std::optional<hash> hash_named(std::string_view name) {
    // A second spelling of SHA-1, which the table lists only with its hyphen.
    if (name == "SHA1") {
        return hash::sha1;
    }
    for (std::size_t i = 0; i < hash_count; ++i) {
        if (name == names[i]) {
            return static_cast<hash>(i);
        }
    }
    return std::nullopt;
}

// The pieces are hashed as if joined end to end, with no separator or length between them, so
// "ab", "c" gives the digest of "abc". An empty list gives the digest of the empty string.
bytes digest(hash h, std::initializer_list<bytes_view> pieces) {
    const nettle_hash& m = meta(h);
    const state ctx = new_state(m);
    m.init(ctx.get());
    for (const bytes_view p : pieces) {
        m.update(ctx.get(), p.size(), p.data());
    }
    bytes out(m.digest_size);
    m.digest(ctx.get(), out.size(), out.data());
    return out;
}

bytes hmac(hash h, bytes_view key, std::initializer_list<bytes_view> pieces) {
    const nettle_hash& m = meta(h);
    const state outer = new_state(m);
    const state inner = new_state(m);
    const state ctx = new_state(m);
    // Fills all three states from the key and leaves ctx ready for the message. A key longer than
    // the hash's block is first hashed, as HMAC demands.
    nettle_hmac_set_key(outer.get(), inner.get(), ctx.get(), &m, key.size(), key.data());
    for (const bytes_view p : pieces) {
        nettle_hmac_update(ctx.get(), &m, p.size(), p.data());
    }
    bytes out(m.digest_size);
    nettle_hmac_digest(outer.get(), inner.get(), ctx.get(), &m, out.size(), out.data());
    return out;
}

} // namespace reference

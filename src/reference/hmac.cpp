#include "reference/hmac.h"

#include <array>
#include <memory>

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

namespace reference {

namespace {

struct named_hash {
    const char* name;
    const nettle_hash* meta;
};

constexpr std::size_t hash_count = 12;

const std::array<named_hash, hash_count>& hashes() {
    static const std::array<named_hash, hash_count> table = {{
        {"MD5", &nettle_md5},
        {"SHA-1", &nettle_sha1},
        {"SHA2-224", &nettle_sha224},
        {"SHA2-256", &nettle_sha256},
        {"SHA2-384", &nettle_sha384},
        {"SHA2-512", &nettle_sha512},
        {"SHA2-512/224", &nettle_sha512_224},
        {"SHA2-512/256", &nettle_sha512_256},
        {"SHA3-224", &nettle_sha3_224},
        {"SHA3-256", &nettle_sha3_256},
        {"SHA3-384", &nettle_sha3_384},
        {"SHA3-512", &nettle_sha3_512},
    }};
    return table;
}

const nettle_hash& meta(hash h) {
    return *hashes()[static_cast<std::size_t>(h)].meta;
}

// A hash state of the library's own size, freed on every way out.
using state = std::unique_ptr<unsigned char[]>;

state new_state(const nettle_hash& m) {
    return state(new unsigned char[m.context_size]);
}

} // namespace

std::size_t hash_len(hash h) {
    return meta(h).digest_size;
}

std::optional<hash> hash_named(std::string_view name) {
    if (name == "SHA1") {
        return hash::sha1;
    }
    for (std::size_t i = 0; i < hash_count; ++i) {
        if (name == hashes()[i].name) {
            return static_cast<hash>(i);
        }
    }
    return std::nullopt;
}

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
    hmac_set_key(outer.get(), inner.get(), ctx.get(), &m, key.size(), key.data());
    for (const bytes_view p : pieces) {
        hmac_update(ctx.get(), &m, p.size(), p.data());
    }
    bytes out(m.digest_size);
    hmac_digest(outer.get(), inner.get(), ctx.get(), &m, out.size(), out.data());
    return out;
}

} // namespace reference

#include "reference/hmac.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

namespace reference {

namespace {

constexpr std::size_t hash_count = 12;

// ACVP's names, and Nettle's names of the same hashes.
constexpr std::array<const char*, hash_count> names = {
    "MD5",          "SHA-1",        "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512",
    "SHA2-512/224", "SHA2-512/256", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
constexpr std::array<const char*, hash_count> nettle_names = {
    "nettle_md5",      "nettle_sha1",     "nettle_sha224",     "nettle_sha256",
    "nettle_sha384",   "nettle_sha512",   "nettle_sha512_224", "nettle_sha512_256",
    "nettle_sha3_224", "nettle_sha3_256", "nettle_sha3_384",   "nettle_sha3_512"};

// Nettle, loaded when the reference is first used: only the pre-flight needs it, and a library
// loaded at every start costs every run its mapping, its relocations and a place in the search
// of every symbol the other libraries resolve. Loaded once, and kept to the end of the process.
struct nettle_library {
    std::array<const nettle_hash*, hash_count> hashes{};
    decltype(&nettle_hmac_set_key) set_key = nullptr;
    decltype(&nettle_hmac_update) update = nullptr;
    decltype(&nettle_hmac_digest) digest = nullptr;
};

nettle_library load_nettle() {
    // NOLINTNEXTLINE(misc-const-correctness): kept loaded for the process's life
    void* handle = dlopen(TLS_KDF_NETTLE_SONAME, RTLD_NOW | RTLD_LOCAL);
    const auto symbol = [&](const char* name) {
        void* s = handle != nullptr ? dlsym(handle, name) : nullptr;
        if (s == nullptr) {
            const char* why = dlerror();
            throw std::runtime_error(std::string("the reference cannot load Nettle (") +
                                     TLS_KDF_NETTLE_SONAME + "): " + (why != nullptr ? why : name));
        }
        return s;
    };
    nettle_library n;
    for (std::size_t i = 0; i < hash_count; ++i) {
        n.hashes[i] = static_cast<const nettle_hash*>(symbol(nettle_names[i]));
    }
    n.set_key = reinterpret_cast<decltype(n.set_key)>(symbol("nettle_hmac_set_key"));
    n.update = reinterpret_cast<decltype(n.update)>(symbol("nettle_hmac_update"));
    n.digest = reinterpret_cast<decltype(n.digest)>(symbol("nettle_hmac_digest"));
    return n;
}

const nettle_library& nettle() {
    static const nettle_library n = load_nettle();
    return n;
}

const nettle_hash& meta(hash h) {
    return *nettle().hashes[static_cast<std::size_t>(h)];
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
        if (name == names[i]) {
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
    const nettle_library& n = nettle();
    n.set_key(outer.get(), inner.get(), ctx.get(), &m, key.size(), key.data());
    for (const bytes_view p : pieces) {
        n.update(ctx.get(), &m, p.size(), p.data());
    }
    bytes out(m.digest_size);
    n.digest(outer.get(), inner.get(), ctx.get(), &m, out.size(), out.data());
    return out;
}

} // namespace reference

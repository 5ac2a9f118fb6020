// The crypto library's TLS 1.3 key schedule (TLS13-KDF): one function per call into it, and the
// transcript hashes from the same provider's digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/byte_span.h"
#include "crypto/handles.h"
#include "crypto/indicator.h"

// The hashes a schedule may run on, by the library's names (which are also ACVP's).
enum class tls13_hash {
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
constexpr std::size_t tls13_hash_count = 11;
// The longest output of any of them.
constexpr std::size_t tls13_max_hash_len = 64;

struct tls13_hash_info {
    const char* name; // "SHA2-256", ...
    std::size_t len;  // output bytes: the length of every secret of the schedule
};
const tls13_hash_info& hash_info(tls13_hash h);
// The hash of that name; none for a name the schedule does not run on.
std::optional<tls13_hash> tls13_hash_named(std::string_view name);

// The KDF and the digests of one run, fetched once. A digest the provider lacks stays empty and
// fails the first call that needs it.
struct tls13_kdf_set {
    kdf_ptr kdf;
    std::array<md_ptr, tls13_hash_count> digests;
    // Whether each derivation's indicator is read: not where the start found the module has none.
    bool indicator = true;
};

// Fetches the KDF and every digest from the module's library context, whose default properties
// must already be FIPS's; false when the KDF cannot be had, with the reasons on the error queue.
bool fetch_tls13_kdf(tls13_kdf_set& set, OSSL_LIB_CTX* module);

// One stage's secret of hash_info(h).len bytes. Without `previous` (the early secret), extracts
// `ikm` with a salt of zeros; with it, the library first derives the salt from `previous` with
// the label "derived", as every later stage does. `said`, where given, gets what the module's
// indicator says of it, folded in (fold_approval).
bool tls13_extract(const tls13_kdf_set& set, tls13_hash h, byte_span ikm,
                   std::optional<byte_span> previous, unsigned char* out, approval* said = nullptr);

// HKDF-Expand-Label(secret, label, transcript_hash) of hash_info(h).len bytes.
bool tls13_expand(const tls13_kdf_set& set, tls13_hash h, byte_span secret, std::string_view label,
                  byte_span transcript_hash, unsigned char* out, approval* said = nullptr);

// The hash of the pieces joined in order.
bool transcript_hash(const tls13_kdf_set& set, tls13_hash h, std::span<const byte_span> pieces,
                     unsigned char* out);

// After a refused call: empties the error queue onto `out` (standard error by default) and, when
// the library gave no reason, adds one line saying what was asked.
void report_tls13_failure(tls13_hash h, const char* step, std::FILE* out = stderr);

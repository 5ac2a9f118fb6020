// The names ACVP gives the TLS KDFs: their vector sets, lists, outputs and running modes. One list
// for the side that answers vector sets with the module and the side that generates them with
// the reference, so that the two cannot drift apart.
#pragma once

#include <array>
#include <cstddef>

#include "tables/tls_prfs.h"

struct kind_name {
    const char* algorithm;
    const char* mode;
    const char* revision;
};

inline constexpr kind_name tls_components_name = {"kdf-components", "tls", "1.0"};
inline constexpr kind_name extended_master_secret_name = {"TLS-v1.2", "KDF", "RFC7627"};
inline constexpr kind_name tls13_key_schedule_name = {"TLS-v1.3", "KDF", "RFC8446"};

// kdf-components' tlsVersion values, and the SHA-2 hashAlg values of TLS 1.2's PRF, in
// sha2_prfs' order.
inline constexpr std::array<const char*, 2> tls_version_names = {"v1.0/1.1", "v1.2"};
inline constexpr std::array<const char*, 3> sha2_names = {
    row_of(sha2_prfs[0]).acvp_hash, row_of(sha2_prfs[1]).acvp_hash, row_of(sha2_prfs[2]).acvp_hash};
// What ACVP calls the TLS 1.0/1.1 PRF's hash in a group.
inline constexpr const char* tls10_hash_name = row_of(prf_hash::md5_sha1).acvp_hash;

// The outputs of a TLS PRF test, in the response's order.
inline constexpr std::array<const char*, 2> prf_output_names = {"masterSecret", "keyBlock"};

// The hmacAlg values a TLS 1.3 vector set may name (ACVP registers SHA2-256 and SHA2-384 alone;
// NIST's older samples name all of these).
inline constexpr std::array<const char*, 11> tls13_hmac_names = {
    "SHA1",         "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224",
    "SHA2-512/256", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
// The bytes of each one's output, which every secret of the schedule has.
inline constexpr std::array<std::size_t, tls13_hmac_names.size()> tls13_hmac_lens = {
    20, 28, 32, 48, 64, 28, 32, 28, 32, 48, 64};

// TLS 1.3's running modes, by what the test's secrets are, and its eight outputs in the
// response's order.
enum running_mode : int { psk_only, dhe_only, psk_dhe };
inline constexpr std::array<const char*, 3> running_mode_names = {"PSK", "DHE", "PSK-DHE"};
inline constexpr std::array<const char*, 8> tls13_output_names = {
    "clientEarlyTrafficSecret",       "earlyExporterMasterSecret",
    "clientHandshakeTrafficSecret",   "serverHandshakeTrafficSecret",
    "clientApplicationTrafficSecret", "serverApplicationTrafficSecret",
    "exporterMasterSecret",           "resumptionMasterSecret",
};

// Whether a running mode takes the psk (else zeros stand in for it), or the (EC)DHE secret.
constexpr bool uses_psk(running_mode mode) {
    return mode != dhe_only;
}
constexpr bool uses_dhe(running_mode mode) {
    return mode != psk_only;
}

// The TLS 1.3 key schedule from its definitions: HKDF-Extract and HKDF-Expand (RFC 5869),
// HKDF-Expand-Label and Derive-Secret, and the schedule's eight secrets (RFC 8446 section 7.1).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "reference/hmac.h"

namespace reference {

bytes hkdf_extract(hash h, bytes_view salt, bytes_view ikm);
// Throws std::invalid_argument past 255 times the hash's length, as RFC 5869 refuses it.
bytes hkdf_expand(hash h, bytes_view prk, bytes_view info, std::size_t len);
// Throws std::invalid_argument for what its fields cannot hold: "tls13 " and the label past 255
// bytes, a context past 255 bytes, a length past 65535.
bytes hkdf_expand_label(hash h, bytes_view secret, std::string_view label, bytes_view context,
                        std::size_t len);
// HKDF-Expand-Label(secret, label, H(messages), L).
bytes derive_secret(hash h, bytes_view secret, std::string_view label,
                    std::initializer_list<bytes_view> messages);

// The three stages: early from the psk, handshake from the (EC)DHE secret, master. An empty psk
// or dhe stands for L zero bytes, as for a mode that does not use it.
struct tls13_stages {
    bytes early;
    bytes handshake;
    bytes master;
};
tls13_stages tls13_stage_secrets(hash h, bytes_view psk, bytes_view dhe);

// The eight secrets of a handshake whose messages are CH, SH, SF and CF, in this order:
// client early traffic, early exporter master, client and server handshake traffic, client and
// server application traffic, exporter master, resumption master.
std::array<bytes, 8> tls13_secrets(hash h, bytes_view psk, bytes_view dhe, bytes_view client_hello,
                                   bytes_view server_hello, bytes_view server_finished,
                                   bytes_view client_finished);

} // namespace reference

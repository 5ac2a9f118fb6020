// What a TLS-v1.3/KDF/RFC8446 vector set's reader leaves for its answerer: a group's hash (its
// index in tls13_hmac_names) and running mode, and each test's psk, (EC)DHE secret and four
// randoms that stand in for the handshake messages.
#pragma once

#include <cstddef>

// The places of a test's values.
enum tls13_value : std::size_t {
    psk,
    dhe,
    hello_client,
    hello_server,
    finished_server,
    finished_client,
};

// The TLS 1.3 key schedule written from its RFC definition (RFC 8446 section 7.1, HKDF of RFC
// 5869) on plain HMAC, to check the tool against a computation that shares none of its code.
#pragma once

#include <array>
#include <optional>

#include "reference_prf.h"

struct tls13_inputs {
    std::optional<byte_string> psk; // absent: the mode does not use it
    std::optional<byte_string> dhe;
    byte_string hello_client, hello_server, finished_client, finished_server;
};

// The eight secrets in the order of ACVP's response, for the hash of that library name.
std::array<byte_string, 8> reference_tls13_schedule(const char* digest, const tls13_inputs& in);

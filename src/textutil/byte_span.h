// Bytes that a reader or a derivation reads and does not own.
#pragma once

#include <cstddef>

struct byte_span {
    const unsigned char* data = nullptr;
    std::size_t len = 0;
};

#include "textutil/value_output.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// The two lowercase hex digits of every byte value.
constexpr auto digit_pairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> t{};
    for (size_t b = 0; b < t.size(); ++b) {
        t[b] = {digits[b >> 4], digits[b & 0x0f]};
    }
    return t;
}();

} // namespace

void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream) {
    // Single-threaded: the stream needs no locking.
    fputs_unlocked(name, stream);
    fputs_unlocked(" = ", stream);
    // Converted in stack-sized chunks: one write per chunk, no allocation.
    char chunk[1024];
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(chunk + used, digit_pairs[bytes[i]].data(), 2);
        used += 2;
        if (used == sizeof chunk) {
            fwrite_unlocked(chunk, 1, used, stream);
            used = 0;
        }
    }
    chunk[used++] = '\r';
    chunk[used++] = '\n';
    fwrite_unlocked(chunk, 1, used, stream);
}

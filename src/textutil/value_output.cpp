#include "textutil/value_output.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// The two hex digits of every byte value, in lower case and in upper case.
constexpr auto digit_pairs_of(const char* digits) {
    std::array<std::array<char, 2>, 256> t{};
    for (size_t b = 0; b < t.size(); ++b) {
        t[b] = {digits[b >> 4], digits[b & 0x0f]};
    }
    return t;
}
constexpr auto lower_pairs = digit_pairs_of("0123456789abcdef");
constexpr auto upper_pairs = digit_pairs_of("0123456789ABCDEF");

} // namespace

char* put_hex_digits(const unsigned char* bytes, std::size_t count, char* out, bool upper) {
    const auto& pairs = upper ? upper_pairs : lower_pairs;
    for (std::size_t i = 0; i < count; ++i, out += 2) {
        std::memcpy(out, pairs[bytes[i]].data(), 2);
    }
    return out;
}

void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream) {
    // Converted in stack-sized chunks, the first led by "name = ": one write per chunk, no
    // allocation. Single-threaded: the stream needs no locking.
    constexpr std::size_t room_for_name = 64;
    constexpr int chunk_bytes = 512;
    char chunk[room_for_name + 2 * chunk_bytes + 2];
    char* out = chunk;
    if (const std::size_t len = std::strlen(name); len + 3 <= room_for_name) {
        std::memcpy(out, name, len);
        std::memcpy(out + len, " = ", 3);
        out += len + 3;
    } else {
        fputs_unlocked(name, stream);
        fputs_unlocked(" = ", stream);
    }
    int done = 0;
    do {
        const int n = count - done < chunk_bytes ? count - done : chunk_bytes;
        if (n > 0) {
            out = put_hex_digits(bytes + done, static_cast<std::size_t>(n), out, false);
        }
        done += n;
        if (done >= count) {
            *out++ = '\r';
            *out++ = '\n';
        }
        fwrite_unlocked(chunk, 1, static_cast<std::size_t>(out - chunk), stream);
        out = chunk;
    } while (done < count);
}

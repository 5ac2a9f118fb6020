#include "textutil/value_output.h"

#include <algorithm>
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
    std::size_t i = 0;
#if defined(__GNUC__)
    // Sixteen bytes a step, in the compiler's portable vectors: each half-byte made its digit,
    // then the high and low digits of each byte put side by side.
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    const auto letter_step = static_cast<unsigned char>((upper ? 'A' : 'a') - 10 - '0');
    const auto digits_of = [letter_step](bytes16 half) {
        return half + '0' + (static_cast<bytes16>(half > 9) & letter_step);
    };
    for (; i + 16 <= count; i += 16, out += 32) {
        bytes16 b;
        std::memcpy(&b, bytes + i, sizeof b);
        const bytes16 high = digits_of(b >> 4);
        const bytes16 low = digits_of(b & 0x0f);
        const bytes16 first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                      5, 21, 6, 22, 7, 23);
        const bytes16 second = __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                       28, 13, 29, 14, 30, 15, 31);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + 16, &second, sizeof second);
    }
#endif
    const auto& pairs = upper ? upper_pairs : lower_pairs;
    for (; i < count; ++i, out += 2) {
        std::memcpy(out, pairs[bytes[i]].data(), 2);
    }
    return out;
}

void print_hex_value(const char* name, const unsigned char* bytes, int count, buffered_text& out) {
    // Made in the text's room a piece at a time, the first led by "name = ".
    const std::size_t name_len = std::strlen(name);
    if (name_len + 3 <= buffered_text::max_room) {
        char* at = out.room(name_len + 3);
        std::copy_n(" = ", 3, std::copy_n(name, name_len, at));
        out.commit(name_len + 3);
    } else {
        out.put(name, name_len);
        out.put(" = ", 3);
    }
    constexpr int piece_bytes = buffered_text::max_room / 2 - 1;
    int done = 0;
    do {
        const int n = count - done < piece_bytes ? count - done : piece_bytes;
        char* const at = out.room(2 * static_cast<std::size_t>(piece_bytes) + 2);
        char* end = at;
        if (n > 0) {
            end = put_hex_digits(bytes + done, static_cast<std::size_t>(n), at, false);
        }
        done += n;
        if (done >= count) {
            *end++ = '\r';
            *end++ = '\n';
        }
        out.commit(static_cast<std::size_t>(end - at));
    } while (done < count);
}

void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream) {
    buffered_text out(stream);
    print_hex_value(name, bytes, count, out);
}

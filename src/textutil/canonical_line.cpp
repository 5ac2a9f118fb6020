#include "textutil/canonical_line.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Value of each byte as a hex digit, or -1: one lookup per digit.
constexpr auto hex_values = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) {
        t['0' + c] = static_cast<signed char>(c);
    }
    for (int c = 0; c < 6; ++c) {
        t['a' + c] = t['A' + c] = static_cast<signed char>(10 + c);
    }
    return t;
}();

int hex_digit(char c) {
    return hex_values[static_cast<unsigned char>(c)];
}

// The byte of every pair of characters, indexed by the first plus 256 times the second, or -1
// when either is no hex digit: a pair takes one lookup.
constexpr auto hex_pair_values = [] {
    std::array<short, std::size_t{256} * 256> t{};
    for (size_t first = 0; first < 256; ++first) {
        for (size_t second = 0; second < 256; ++second) {
            t[first | second << 8] =
                static_cast<short>(hex_values[first] < 0 || hex_values[second] < 0
                                       ? -1
                                       : hex_values[first] * 16 + hex_values[second]);
        }
    }
    return t;
}();

int hex_pair(const char* p) {
    return hex_pair_values[static_cast<unsigned char>(p[0]) |
                           static_cast<unsigned>(static_cast<unsigned char>(p[1])) << 8];
}

char* put(char* out, const char* begin, const char* end) {
    const auto n = static_cast<size_t>(end - begin);
    std::memcpy(out, begin, n);
    return out + n;
}

} // namespace

int normalize_line(char* scratch, char* line) {
    normalize_line(scratch, line, std::strlen(line));
    return 1;
}

size_t normalize_slowly(char* scratch, char* line, size_t len) {
    std::memcpy(scratch, line, len + 1);
    const char* text = scratch;
    const char* const copy_end = scratch + len;
    while (text < copy_end && is_white_space(*text)) {
        ++text;
    }
    char* out = line;
    if (const char* eq = std::strchr(text, '=')) {
        out = put(out, text, trim_end(text, eq));
        static constexpr char separator[] = " = ";
        out = put(out, separator, separator + 3);
        const char* value = eq + 1;
        while (value < copy_end && is_white_space(*value)) {
            ++value;
        }
        out = put(out, value, trim_end(value, copy_end));
    } else {
        out = put(out, text, trim_end(text, copy_end));
    }
    *out++ = '\n';
    *out = '\0';
    return static_cast<size_t>(out - line);
}

bool decode_hex_digits(const char* digits, size_t len, unsigned char* out) {
    size_t i = 0;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Sixteen digits a step, in the compiler's portable vectors: each digit's value, then each
    // pair of them (one 16-bit lane, the first digit in its low byte) made one byte.
    using chars16 = unsigned char __attribute__((vector_size(16)));
    using pairs8 = unsigned short __attribute__((vector_size(16)));
    using bytes8 = unsigned char __attribute__((vector_size(8)));
    // Lanes that held no hex digit, gathered over every step and looked at once at the end;
    // what a failed decode wrote is not read.
    chars16 bad{};
    for (; i + 16 <= len; i += 16, out += 8) {
        chars16 c;
        std::memcpy(&c, digits + i, 16);
        const chars16 digit = c - '0';
        const chars16 letter = (c | 0x20) - 'a';
        const auto is_digit = static_cast<chars16>(digit < 10);
        const auto is_letter = static_cast<chars16>(letter < 6);
        bad |= ~(is_digit | is_letter);
        const chars16 value = (digit & is_digit) | ((letter + 10) & is_letter);
        pairs8 pairs;
        std::memcpy(&pairs, &value, sizeof pairs);
        const bytes8 bytes = __builtin_convertvector((pairs & 0x0f) << 4 | pairs >> 8, bytes8);
        std::memcpy(out, &bytes, sizeof bytes);
    }
    std::uint64_t any_bad[2];
    std::memcpy(any_bad, &bad, sizeof any_bad);
    if ((any_bad[0] | any_bad[1]) != 0) {
        return false;
    }
#endif
    for (; i < len; i += 2) {
        const int byte = hex_pair(digits + i);
        if (byte < 0) {
            return false;
        }
        *out++ = static_cast<unsigned char>(byte);
    }
    return true;
}

int decode_hex(const char* digits, unsigned char* out) {
    size_t len = std::strlen(digits);
    if (len > 0 && digits[len - 1] == '\n') {
        --len;
    }
    const char* p = digits;
    int written = 0;
    // An odd count makes the first byte out of one digit.
    if (len % 2 == 1 && *p != '\n') {
        const int lo = hex_digit(*p++);
        if (lo < 0) {
            return -1;
        }
        out[written++] = static_cast<unsigned char>(lo);
    }
    // Every pair before the length's end lies within the string; a line feed among them ends the
    // value as the final one does, any other character that is no digit is an error.
    const char* const end = p + (len - static_cast<size_t>(p - digits)) / 2 * 2;
    unsigned char* o = out + written;
    for (; p != end; p += 2) {
        const int byte = hex_pair(p);
        if (byte < 0) {
            return p[0] == '\n' ? static_cast<int>(o - out) : -1;
        }
        *o++ = static_cast<unsigned char>(byte);
    }
    return static_cast<int>(o - out);
}

#include "textutil/canonical_line.h"

#include <array>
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

// End of [begin, end) after dropping trailing white space; never moves before begin.
const char* trim_end(const char* begin, const char* end) {
    while (end > begin && is_white_space(end[-1])) {
        --end;
    }
    return end;
}

char* put(char* out, const char* begin, const char* end) {
    const auto n = static_cast<size_t>(end - begin);
    std::memcpy(out, begin, n);
    return out + n;
}

} // namespace

int normalize_line(char* scratch, char* line) {
    const size_t len = std::strlen(line);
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
    return 1;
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
    while (*p != '\0' && *p != '\n') {
        // p[0] is no NUL, so p[1] is at most the terminating one.
        const int hi = hex_digit(p[0]);
        const int lo = hex_digit(p[1]);
        if ((hi | lo) < 0) {
            return -1;
        }
        out[written++] = static_cast<unsigned char>(hi << 4 | lo);
        p += 2;
    }
    return written;
}

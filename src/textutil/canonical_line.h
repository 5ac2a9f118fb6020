// Canonical form of request lines and decoding of their hex values.
#pragma once

#include <cstddef>
#include <cstring>

// White space as the C locale has it; spelled out so that no locale can change it.
inline bool is_white_space(char c) {
    // One bit for each of ' ', '\t', '\n', '\v', '\f' and '\r'.
    constexpr unsigned long long white =
        1ULL << ' ' | 1ULL << '\t' | 1ULL << '\n' | 1ULL << '\v' | 1ULL << '\f' | 1ULL << '\r';
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((white >> u) & 1U) != 0;
}

// Rewrites `line` in place into its canonical form: "name = value\n" when it holds an equals
// sign, else its trimmed text and "\n". `line` must have room for strlen(line) + 4 bytes and
// `scratch` for strlen(line) + 1, not overlapping. Always returns 1.
int normalize_line(char* scratch, char* line);
// End of [begin, end) after dropping trailing white space; never moves before begin.
inline const char* trim_end(const char* begin, const char* end) {
    while (end > begin && is_white_space(end[-1])) {
        --end;
    }
    return end;
}

// Most request lines are canonical but for their line end: blank, or text that neither begins
// nor ends with white space and, with an equals sign, holds " = " around it with no more white
// space there. Such a line only needs its end rewritten, in place; returns its canonical
// length, or 0 for any other line.
inline std::size_t canonical_but_its_end(char* line, std::size_t len) {
    char* const end = line + (trim_end(line, line + len) - line);
    if (end == line) {
        // White space alone: a blank line.
        line[0] = '\n';
        line[1] = '\0';
        return 1;
    }
    if (is_white_space(line[0])) {
        return 0;
    }
    if (const auto* eq = static_cast<const char*>(std::memchr(line, '=', len))) {
        // The first byte is no white space, so a blank before the sign is not the first byte.
        if (eq == line || eq + 2 >= end || eq[-1] != ' ' || eq[1] != ' ' || is_white_space(eq[2]) ||
            is_white_space(eq[-2])) {
            return 0;
        }
    }
    end[0] = '\n';
    end[1] = '\0';
    return static_cast<std::size_t>(end - line) + 1;
}

// What normalize_line does to a line that needs more than its end rewritten.
std::size_t normalize_slowly(char* scratch, char* line, std::size_t len);

// normalize_line for a line of `len` bytes with no NUL among them; returns the canonical
// length.
inline std::size_t normalize_line(char* scratch, char* line, std::size_t len) {
    const std::size_t quick = canonical_but_its_end(line, len);
    return quick != 0 ? quick : normalize_slowly(scratch, line, len);
}

// Decodes the hex digits of `digits` (optionally ended by one line feed) into `out`, an odd
// count reading as if led by a 0. Returns the number of bytes written, or -1 on a character
// that is not a hex digit. `out` must hold (strlen(digits) + 1) / 2 bytes.
int decode_hex(const char* digits, unsigned char* out);
// Decodes exactly `len` (an even count) hex digits, either case, into `out`, which may be
// `digits` itself (each byte lands before the digits still to be read); false when one of them
// is no hex digit.
bool decode_hex_digits(const char* digits, std::size_t len, unsigned char* out);

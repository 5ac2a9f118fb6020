// Canonical form of request lines and decoding of their hex values.
#pragma once

#include <cstddef>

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
// The same for a line of `len` bytes with no NUL among them; returns the canonical length.
std::size_t normalize_line(char* scratch, char* line, std::size_t len);

// Decodes the hex digits of `digits` (optionally ended by one line feed) into `out`, an odd
// count reading as if led by a 0. Returns the number of bytes written, or -1 on a character
// that is not a hex digit. `out` must hold (strlen(digits) + 1) / 2 bytes.
int decode_hex(const char* digits, unsigned char* out);
// Decodes exactly `len` (an even count) hex digits, either case, into `out`; false when one of
// them is no hex digit.
bool decode_hex_digits(const char* digits, std::size_t len, unsigned char* out);

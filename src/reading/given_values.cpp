/*
 * Decodes string values into one growing pool of bytes and hands out records of offset and length,
 * which stay good when the pool reallocates. A span taken from such a record does not, so it must
 * not be kept across the next take. A string that fails to decode has its text put in place of the
 * bytes decoded so far.
 */
#include "reading/given_values.h"

#include <cctype>

#include "textutil/canonical_line.h"
#include "textutil/value_output.h"

given_value given_values::take(const json_value* v) {
    given_value g;
    if (v == nullptr) {
        return g;
    }
    if (!v->IsString()) {
        g.what = given_value::form::not_string;
        return g;
    }
    const std::string_view hex = text_of(*v);
    g.at = pool.size();
    // Of an odd length only the even part is decoded and the last digit is tested alone: "ABC"
    // writes one byte, then is kept as its three characters under odd_digits.
    const std::size_t whole = hex.size() - hex.size() % 2;
    pool.resize(g.at + whole / 2);
    const bool digits =
        decode_hex_digits(hex.data(), whole, pool.data() + g.at) &&
        (hex.size() % 2 == 0 || std::isxdigit(static_cast<unsigned char>(hex.back())) != 0);
    if (digits && hex.size() % 2 == 0) {
        g.what = given_value::form::hex;
        g.len = static_cast<std::uint32_t>(whole / 2);
        return g;
    }
    // Kept as it stands, for the words that name it and the verdict that shows it.
    pool.resize(g.at);
    pool.insert(pool.end(), hex.begin(), hex.end());
    g.what = digits ? given_value::form::odd_digits : given_value::form::not_hex;
    g.len = static_cast<std::uint32_t>(hex.size());
    return g;
}

std::string given_values::upper_text(const given_value& g) const {
    const byte_span b = bytes(g);
    if (g.what == given_value::form::hex) {
        std::string hex(2 * b.len, '\0');
        put_hex_digits(b.data, b.len, hex.data(), true);
        return hex;
    }
    std::string text(reinterpret_cast<const char*>(b.data), b.len);
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

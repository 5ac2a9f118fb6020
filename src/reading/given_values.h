// Values a file gives in hex (a response's or the expected results' outputs), held apart from
// the file's document: each decoded into one pool of bytes, or kept as it stands where it is no
// hex, so that the document need not outlive its reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acvpjson/acvp_json.h"
#include "textutil/byte_span.h"

// What a file gives for a value: nothing, something that is no string, or a string, decoded
// (`hex`), or of another form (an odd number of digits, or no hex at all), kept as its text.
struct given_value {
    enum class form : std::uint8_t { absent, not_string, hex, odd_digits, not_hex };
    form what = form::absent;
    std::uint32_t len = 0; // bytes in the pool: decoded bytes, or the text of another form
    std::size_t at = 0;    // where they begin
};

struct given_values {
    std::vector<unsigned char> pool;
    // The value `v` (null where the file has none) as given.
    given_value take(const json_value* v);
    byte_span bytes(const given_value& g) const { return {pool.data() + g.at, g.len}; }
    // Its text in upper case: the hex of its bytes, or the text of another form; "" where none.
    std::string upper_text(const given_value& g) const;
};

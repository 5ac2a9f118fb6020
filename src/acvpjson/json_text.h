// JSON text as the tool takes it: what the JSON library accepts, less what would let two readers
// of one file disagree or would make the response differ from what the request says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Bytes that a text's buffer should have spare past its end, so that parsing it copies nothing.
constexpr std::size_t json_text_slack = 16;

// Deepest nesting of arrays and objects taken anywhere in a file.
constexpr std::size_t max_json_depth = 64;

// Parses `text`. Throws the JSON library's exception for text that is not JSON, and acvp_error,
// with the JSON Pointer of the place, for a key given twice in one object (at its second place)
// and for nesting deeper than max_json_depth. Integers of 64 bits are read as integers; every
// other number (a fraction, an exponent, -0, more digits) is kept as its text, a raw number.
nlohmann::ordered_json parse_json_text(std::string text);
// The same through the JSON library's own reader alone, which parse_json_text leaves what its
// fast reader does not take to: for every text, the two give the same document or the same
// fault.
nlohmann::ordered_json parse_json_text_by_library(const std::string& text);

// A number kept as its text: binary data of its own subtype, which JSON text cannot hold
// otherwise, so that it is neither an integer nor a string to anything that reads a field.
constexpr std::uint64_t raw_number_subtype = 0x4e; // 'N'
nlohmann::ordered_json raw_number(std::string_view text);
// The text of a raw number, or nothing for any other value.
std::optional<std::string_view> raw_number_text(const nlohmann::ordered_json& value);

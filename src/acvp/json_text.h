// JSON text as the tool takes it: what the JSON library accepts, less what would let two readers
// of one file disagree or would make the response differ from what the request says.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Bytes that a text's buffer should have spare past its end, so that parsing it copies nothing.
constexpr std::size_t json_text_slack = 16;

// Deepest nesting of arrays and objects taken anywhere in a file.
constexpr std::size_t max_json_depth = 64;

// Parses `text`. Throws the JSON library's exception for text that is not JSON, and acvp_error,
// with the JSON Pointer of the place, for a key given twice in one object (at its second
// place), for nesting deeper than max_json_depth, and for a number the library would write
// other than as it stands.
nlohmann::ordered_json parse_json_text(std::string text);

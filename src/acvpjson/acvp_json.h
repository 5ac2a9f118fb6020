// ACVP's JSON as both sides of the tool take it, the one answering vector sets and the one
// generating them: the parsed file, faults with their JSON Pointer, typed fields, the writer, and
// how a message shows what a file holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "acvpjson/json_document.h"

using byte_string = std::vector<unsigned char>;

// Runs `read` for the element at `i` of the array `key`; a fault it reports gets the element's
// place put in front of its pointer. The pointer is built only when there is a fault.
template <class Read> auto in_element(const char* key, std::size_t i, Read&& read) {
    try {
        return read();
    } catch (acvp_error& e) {
        e.pointer.insert(0, std::string("/") + key + "/" + std::to_string(i));
        throw;
    }
}

// Reads a file's text; throws acvp_error when it is empty or not JSON as the tool takes it.
json_document parse_json_file(std::string text);

// The pointer of `key` in the object at `at`.
std::string place(std::string_view at, const char* key);

// The member `key` of `object`, or null (also where `object` is no object).
const json_value* member(const json_value& object, const char* key);
// The element at `i` of `array`, which must be an object: else "not an object", at the place
// that in_element gives it.
const json_value& object_at(const json_value& array, std::size_t i);

// Field access that names the field's JSON Pointer (below the object at `at`) when it is missing
// or of another type, and `at` itself when `object` is no object.
const json_value& field(const json_value& object, const char* key, std::string_view at);
std::int64_t integer_field(const json_value& object, const char* key, std::string_view at);
std::string_view string_field(const json_value& object, const char* key, std::string_view at);
const json_value& array_field(const json_value& object, const char* key, std::string_view at);
// A string value's text.
inline std::string_view text_of(const json_value& v) {
    return {v.GetString(), v.GetStringLength()};
}

// Upper-case hex, as ACVP writes it.
std::string hex_of(const unsigned char* bytes, std::size_t len);
inline std::string upper_hex(const byte_string& b) {
    return hex_of(b.data(), b.size());
}

// "one, two or three"
std::string listed(std::span<const char* const> names);
// A text of a file as a message shows it: in double quotes, or without them, with control
// characters, NUL, backslash, double quotes and everything beyond ASCII written as JSON escapes.
std::string quoted(std::string_view s);
std::string printable(std::string_view s);
// A JSON Pointer as a message shows it: printable, and the root as "(the whole file)".
std::string shown_pointer(const std::string& pointer);

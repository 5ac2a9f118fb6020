// ACVP vector sets, read from JSON and checked before anything is derived. What is generic lives
// here: file forms, JSON Pointers, fields, hex values; each kind of vector set reads its own
// groups and tests (vector_set_kind.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/byte_span.h"

using ordered_json = nlohmann::ordered_json;
using byte_string = std::vector<unsigned char>;

// A fault in a JSON file: where it is, as a JSON Pointer ("" for the file as a whole), and what.
struct acvp_error : std::runtime_error {
    acvp_error(std::string where, const std::string& what)
        : std::runtime_error(what), pointer(std::move(where)) {}
    std::string pointer;
};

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

// A vector set found in a file: its place and its object.
struct located_set {
    std::string pointer;        // "" for a bare vector set, else "/N"
    std::size_t index = 0;      // N
    const ordered_json* object; // in the parsed file
};

// Parses a file's text: a bare vector set, or an array in which every object with vsId and
// testGroups is one. Throws acvp_error when it is not JSON or holds no vector set.
ordered_json parse_vector_set_file(std::string text);
std::vector<located_set> find_vector_sets(const ordered_json& file);

// A value's bytes: where they stand in their group's store.
struct stored_bytes {
    std::size_t offset = 0;
    std::size_t len = 0;
};

// The most values a test of any kind carries.
constexpr std::size_t max_test_values = 6;

struct acvp_test {
    std::int64_t tc_id = 0;
    std::array<stored_bytes, max_test_values> values{}; // in the kind's own order
};

struct acvp_group {
    std::int64_t tg_id = 0;
    // The kind's own reading of the group's keys: which hash, which variant of the KDF, and the
    // length every test's secret must have.
    int hash = 0;
    int variant = 0;
    std::size_t secret_len = 0;
    std::vector<std::size_t> output_lens; // bytes of each of a test's outputs, in the kind's order
    std::vector<acvp_test> tests;
    byte_string bytes; // every value of the group's tests, one after another
    // Once answered: every test's outputs, test after test, each as output_lens says, and per
    // test whether the library refused it (its answers then left as zeros).
    byte_string answers;
    std::vector<bool> refused;

    byte_span span(stored_bytes b) const { return {bytes.data() + b.offset, b.len}; }
    byte_span value(const acvp_test& t, std::size_t i) const { return span(t.values[i]); }
    std::size_t answer_len() const;
    // The answers of the test at `index` (of tests).
    const unsigned char* answer(std::size_t index) const {
        return answers.data() + index * answer_len();
    }
};

struct acvp_kind;

struct acvp_vector_set {
    std::int64_t vs_id = 0;
    const acvp_kind* kind = nullptr;
    std::optional<bool> is_sample; // when the request says
    std::vector<acvp_group> groups;
};

// Checks a vector set of a request and takes its values; throws acvp_error on the first fault.
// Keys it does not know are ignored.
acvp_vector_set read_vector_set(const located_set& set);

// Field access that names the field's JSON Pointer (below the object at `at`) when it is missing
// or of another type.
std::int64_t integer_field(const ordered_json& object, const char* key, std::string_view at);
const std::string& string_field(const ordered_json& object, const char* key, std::string_view at);
const ordered_json& array_field(const ordered_json& object, const char* key, std::string_view at);

// Hex digits, either case, of a whole number of bytes, decoded into `store`.
stored_bytes hex_field(const ordered_json& object, const char* key, byte_string& store);
// The same for a value that must hold at least one byte.
stored_bytes nonempty_hex_field(const ordered_json& object, const char* key, byte_string& store);
// A length in bits that must come in whole bytes; returns bytes.
std::size_t bits_field(const ordered_json& object, const char* key, bool may_be_zero);
// One of `names`, the index of the one it is; any other string is refused, listing them.
std::size_t choice_field(const ordered_json& object, const char* key,
                         std::span<const char* const> names);

// Writes `j` as the tool writes every JSON file, with an indent of 2 and a line end, straight
// into the stream (never held whole as text beside its document); write errors stay on it.
// Throws std::logic_error, writing nothing, for a document that holds a raw number.
void put_json(const ordered_json& j, std::FILE* stream);

// Upper-case hex, as ACVP writes it.
std::string hex_of(const unsigned char* bytes, std::size_t len);

// "one, two or three"
std::string listed(std::span<const char* const> names);
// A text of a file as a message shows it: in double quotes, or without them, with control
// characters, NUL, backslash, double quotes and everything beyond ASCII written as JSON escapes.
std::string quoted(const std::string& s);
std::string printable(const std::string& s);
// A JSON Pointer as a message shows it: printable, and the root as "(the whole file)".
std::string shown_pointer(const std::string& pointer);

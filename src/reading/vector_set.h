// ACVP vector sets, read from JSON and checked before anything is derived. What is generic about
// a vector set lives here: the file's forms, its values, hex and length fields; each kind of vector
// set reads its own groups and tests (prompt_kind.h). Both sides read vector sets alike.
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

#include "acvpjson/acvp_json.h"
#include "textutil/byte_span.h"

// A vector set found in a file: its place and its object.
struct located_set {
    std::string pointer;      // "" for a bare vector set, else "/N"
    std::size_t index = 0;    // N
    const json_value* object; // in the parsed file
};

// The vector sets of a parsed file: a bare vector set, or every object with vsId and testGroups
// in an array. Throws acvp_error when it holds none.
std::vector<located_set> find_vector_sets(const json_value& file);

// The most values a test of any kind carries.
constexpr std::size_t max_test_values = 6;

// A test's values as the kind reads them, in its own order: bytes decoded where the request's
// text held their hex (the reader reads in place; a value's hex becomes its bytes there), so a
// vector set holds no copy of its values.
struct test_values {
    std::array<byte_span, max_test_values> values{};
    byte_span operator[](std::size_t i) const { return values[i]; }
};

struct acvp_test {
    std::int64_t tc_id = 0;
    // The member of the test's object that holds each value (0: none, else its index + 1), so
    // that the values are found again without a search.
    std::array<std::uint8_t, max_test_values> members{};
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
    const json_value* tests_json = nullptr; // the group's tests in the request, read
    // Once answered for a check: every test's outputs, test after test, each as output_lens
    // says, and per test whether the library refused it (its answers then left as zeros).
    byte_string answers;
    std::vector<bool> refused;
    std::vector<bool> unapproved; // derived, and marked not approved by the module's indicator
    bool outside = false;         // answered outside the module under test

    // The values of the test at `index`, found again where the reader left them.
    test_values values(std::size_t index) const;
    std::size_t answer_len() const;
    // The answers of the test at `index` (of tests).
    const unsigned char* answer(std::size_t index) const {
        return answers.data() + index * answer_len();
    }
};

struct prompt_kind;

// The tests of a vector set that the library refused for one cause (the same reasons and
// explanation), and what the set's line says of it.
struct refusal_cause {
    std::string label;   // "the module refuses ...", or "the library's TLS PRF refused the ..."
    std::string reasons; // the library's reasons and the explanation, as written once
    int tests = 0;
    bool outside = false; // refused where the tests are answered outside the module
};

struct acvp_vector_set {
    std::int64_t vs_id = 0;
    const prompt_kind* kind = nullptr;
    std::optional<bool> is_sample; // when the request says
    std::vector<acvp_group> groups;
    std::vector<refusal_cause> refusals = {}; // once answered for a check, by cause
};

// "vsId V tgId G tcId T", as the lines name a test.
std::string test_name(std::int64_t vs_id, std::int64_t tg_id, std::int64_t tc_id);

// Checks a vector set of `doc` and takes its values; throws acvp_error on the first fault. Keys
// it does not know are ignored. Its hex values are decoded in place, in the document's own text,
// so a set is read once: a second read of it is the caller's fault (std::logic_error).
acvp_vector_set read_vector_set(json_document& doc, const located_set& set);

// Hex digits, either case, of a whole number of bytes, decoded in place: the string of the
// request's text becomes its bytes (read once: the document then holds them, not the hex).
byte_span hex_field(const json_value& object, const char* key);
// The same for a value that must hold at least one byte.
byte_span nonempty_hex_field(const json_value& object, const char* key);
// A length in bits that must come in whole bytes; returns bytes.
std::size_t bits_field(const json_value& object, const char* key, bool may_be_zero);
// One of `names`, the index of the one it is; any other string is refused, listing them.
std::size_t choice_field(const json_value& object, const char* key,
                         std::span<const char* const> names);

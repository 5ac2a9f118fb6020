// ACVP vector sets, read from JSON and checked before anything is derived. What is generic about
// a vector set lives here: the file's forms, the store of its values, hex and length fields; each
// kind of vector set reads its own groups and tests (vector_set_kind.h).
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
#include "crypto/byte_span.h"

// A vector set found in a file: its place and its object.
struct located_set {
    std::string pointer;      // "" for a bare vector set, else "/N"
    std::size_t index = 0;    // N
    const json_value* object; // in the parsed file
};

// The vector sets of a parsed file: a bare vector set, or every object with vsId and testGroups
// in an array. Throws acvp_error when it holds none.
std::vector<located_set> find_vector_sets(const json_value& file);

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
    bool outside = false; // answered outside the module under test

    byte_span span(stored_bytes b) const { return {bytes.data() + b.offset, b.len}; }
    byte_span value(const acvp_test& t, std::size_t i) const { return span(t.values[i]); }
    std::size_t answer_len() const;
    // The answers of the test at `index` (of tests).
    const unsigned char* answer(std::size_t index) const {
        return answers.data() + index * answer_len();
    }
};

struct acvp_kind;

// The tests of a vector set that the library refused for one cause (the same reasons and
// explanation), and what the set's line says of it.
struct refusal_cause {
    std::string label;   // "the module refuses ...", or "the library's TLS PRF refused the ..."
    std::string reasons; // the library's reasons and the explanation, as written once
    int tests = 0;
};

struct acvp_vector_set {
    std::int64_t vs_id = 0;
    const acvp_kind* kind = nullptr;
    std::optional<bool> is_sample; // when the request says
    std::vector<acvp_group> groups;
    std::vector<refusal_cause> refusals = {}; // once answered for a check, by cause
};

// Checks a vector set of a request and takes its values; throws acvp_error on the first fault.
// Keys it does not know are ignored.
acvp_vector_set read_vector_set(const located_set& set);

// Hex digits, either case, of a whole number of bytes, decoded into `store`.
stored_bytes hex_field(const json_value& object, const char* key, byte_string& store);
// The same for a value that must hold at least one byte.
stored_bytes nonempty_hex_field(const json_value& object, const char* key, byte_string& store);
// A length in bits that must come in whole bytes; returns bytes.
std::size_t bits_field(const json_value& object, const char* key, bool may_be_zero);
// One of `names`, the index of the one it is; any other string is refused, listing them.
std::size_t choice_field(const json_value& object, const char* key,
                         std::span<const char* const> names);

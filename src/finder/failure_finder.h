// Where the failures of a set lie and how they fail, from the tests' parameters and results
// alone: the simplest rule over the parameters that holds for every failing test and for no
// passing one, what every failing test's fields share, and a map of the set's lengths. Every
// line holds for each failing test it speaks of, or says which it leaves out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a value came out beside the one it is judged against.
enum class field_state : unsigned char {
    right,
    wrong,        // differs: from first_wrong on at the expected length, of another length, no hex
    missing,      // one of the two is absent
    not_compared, // nothing to compare: the test was not answered, or has no expected value
};

// What is wrong with a given value that cannot be compared byte by byte.
enum class value_fault : unsigned char { none, not_hex, odd_digits };

struct field_result {
    field_state state = field_state::not_compared;
    value_fault fault = value_fault::none;
    std::uint32_t len = 0;         // the expected value's bytes
    std::uint32_t given_len = 0;   // the given value's bytes
    std::uint32_t first_wrong = 0; // wrong at the expected length: the first byte that differs
    // Wrong, with as many bytes as expected: it is right up to first_wrong.
    bool wrong_at_length() const {
        return state == field_state::wrong && fault == value_fault::none && given_len == len;
    }
};

// The words of a field that is not right, after its name: "right for its first 64 of 128 bytes",
// "wrong from its first byte", "49 bytes, 48 expected", "empty, 48 bytes expected", "an odd
// number of hex digits", "not hex", "missing in WHERE". Empty for a right or uncompared field.
std::string field_words(const field_result& f, std::string_view missing_in);
// "NAME WORDS".
std::string field_line(std::string_view name, const field_result& f,
                       std::string_view missing_in = "the response");

// What a test came to.
enum class test_outcome : unsigned char {
    passed,
    wrong,        // answered, and a field differs or is missing
    missing,      // the answers lack it
    refused,      // the module refused to derive it
    misplaced,    // answered under another group than the one that holds it
    not_tried,    // never derived: its request file stopped before it
    no_expected,  // the expected results lack it
    not_approved, // derived, and marked not approved by the module's indicator
};
// "missing", "refused", ...
const char* outcome_name(test_outcome o);

inline constexpr std::size_t finder_max_numbers = 8;
inline constexpr std::size_t finder_max_fields = 8;

// A test as the finder sees it: a few bytes, whatever the size of its set.
struct finder_test {
    std::uint32_t group = 0; // its place in finder_set::groups
    test_outcome what = test_outcome::passed;
    bool placed = true; // its parameters are known (one of no prompt has none)
    std::array<std::int64_t, finder_max_numbers> numbers{}; // in finder_set::numbers' order
    std::array<field_result, finder_max_fields> fields{};   // in finder_set::fields' order
    std::int64_t point = 0; // its place on its map row: a key block or value length
    bool failed() const { return what != test_outcome::passed; }
};

// A group's named values, in finder_set::named's order, and the map row it is drawn on.
struct finder_group {
    std::vector<std::string> values;
    std::string row;
};

// A set as the finder sees it: its parameters and fields named once, then a row a test.
struct finder_set {
    std::vector<std::string> named;     // the groups' named parameters: "hashAlg", ...
    std::vector<std::string> numbers;   // the tests' numbers: "keyBlockLength", "psk length", ...
    std::vector<std::string> fields;    // the outputs: "masterSecret", ...
    bool schedule = false;              // the fields form a schedule, in order (TLS 1.3)
    const char* outside = "the prompt"; // where an unplaced test is not: "the prompt"
    std::vector<finder_group> groups;
    std::vector<finder_test> tests;
};

// The lines that close a set with failures, each beginning "NAME: ": "where: ...", "how: ..."
// (and "by PARAM: ..." where no rule separates them), then the map's rows; none is longer than
// max_line. Nothing for a set without failures.
inline constexpr std::size_t max_line = 2000;
std::vector<std::string> failure_lines(const std::string& name, const finder_set& set);

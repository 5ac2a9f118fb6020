// Where the failures of a set lie and how they fail, from the tests' parameters and results
// alone: the simplest rule over the parameters that holds for every failing test and for no
// passing one, what every failing test's fields share, and a map of the set's lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How one output field of a test came out beside the expected value.
struct field_result {
    std::string name;                                      // as the lines name it: "KeyBlock"
    std::size_t len = 0;                                   // the expected value's bytes
    std::optional<std::size_t> first_wrong = std::nullopt; // none: right
    bool missing = false;
};

// A test as the finder sees it.
struct finder_test {
    // Named values, each (parameter, value): ("hashAlg", "SHA2-384").
    std::vector<std::pair<std::string, std::string>> named = {};
    // Numbers, each (parameter, value): ("keyBlockLength", 1024), ("psk length", 32).
    std::vector<std::pair<std::string, std::int64_t>> numbers = {};
    std::vector<field_result> fields = {}; // in the response's order
    bool failed = false;
    // The map's row (the hash, and the TLS 1.3 mode) and point (a key block or value length).
    std::string row = {};
    std::int64_t point = 0;
    // The fields form a schedule, in order (TLS 1.3): the first wrong secret is said.
    bool schedule = false;
};

// The test line of a field that is not right: "KeyBlock right for its first 64 of 128 bytes",
// "MasterSecret wrong from its first byte", "X missing in the response".
std::string field_line(const field_result& f);

// The lines that close a set with failures, each beginning "NAME: ": "where: ...", "how: ..."
// (and "by PARAM: ..." where no rule separates them), then the map's rows. Nothing for a set
// without failures.
std::vector<std::string> failure_lines(const std::string& name,
                                       const std::vector<finder_test>& tests);

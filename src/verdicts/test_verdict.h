// How NIST's server judges a test and a vector set, and how it writes its verdict
// (validation.json): one judge for every mode that says a verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finder/failure_finder.h"

// One test as NIST's server judges it.
struct test_verdict {
    std::int64_t tg_id = 0; // for messages; the server's verdict does not name it
    std::int64_t tc_id = 0;
    const char* result = "passed"; // "passed", "failed", or "missing" from the answers
    std::string reason;            // each fault, joined by "; ", for a test that did not pass
    // Field name to upper-case hex, for the fields that differ.
    std::vector<std::pair<std::string, std::string>> expected;
    std::vector<std::pair<std::string, std::string>> provided;
};

// A vector set's verdict, its tests as NIST lists them.
struct set_verdict {
    std::int64_t vs_id = 0;
    std::vector<test_verdict> tests;
    // In a check of the module: the tests answered outside it (or refused there), which it is
    // not judged on.
    struct outside_test {
        std::int64_t tg_id;
        std::int64_t tc_id;
        bool refused;
    };
    std::vector<outside_test> outside = {};
    // "passed", or the result of the first test that did not pass.
    const char* disposition() const;
};

// The server's name of an output, which its reasons use: masterSecret is MasterSecret.
std::string server_name(std::string_view output);

// The expected and provided upper-case hex of the output at an index, for a field that differs.
using field_values = std::function<std::pair<std::string, std::string>(std::size_t)>;

// Judges a test from how its outputs (`names`, in the kind's order) came out: passed, or failed
// with every field absent named ("NAME was not present in ABSENT_IN") where any is, else every
// field that differs ("NAME does not match"), with both its values.
void judge_fields(test_verdict& v, std::span<const char* const> names,
                  std::span<const field_result> fields, const char* absent_in,
                  const field_values& values);

// Fails a test for a reason of its own: "not present in the answers", "refused (...)".
void fail_test(test_verdict& v, const std::string& reason, const char* result = "failed");

// The verdicts as NIST's server writes them (validation.json): one object for `one` set, else an
// array; `expected` and `provided` only with `show_expected`.
std::string verdict_text(const std::vector<set_verdict>& verdicts, bool one, bool show_expected);

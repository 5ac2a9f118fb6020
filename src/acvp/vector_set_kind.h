// What makes one kind of vector set: its name, how it reads a group and a test, how it answers a
// test, and the names of its outputs. Everything else about a vector set is generic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "acvp/vector_set.h"
#include "crypto/fips_mode.h"

// A test's place, for a message about it.
struct test_place {
    const char* file;
    std::int64_t vs_id;
    std::int64_t tg_id;
    std::int64_t tc_id;
    std::FILE* log = stderr; // where a refusal and the library's reasons go
};

// "FILE: vsId V tgId G tcId T: the library's WHAT refused the derivation" on the place's log.
void report_refused(const test_place& at, const char* what);
// "the library's WHAT refused the derivation"
std::string refusal_of(const char* what);

struct acvp_kind {
    const char* algorithm;
    const char* mode;
    const char* revision;
    // Names of a test's outputs, in the response's order.
    std::span<const char* const> outputs;
    // The library's derivation that answers a test, for messages: "TLS PRF", ...
    const char* derivation;
    // Reads the group's own keys (all but tgId and tests) and sets its output_lens. Throws
    // acvp_error with a pointer below the group.
    void (*read_group)(const json_value& g, acvp_group& group);
    // Reads a test's values (all but tcId). Throws acvp_error with a pointer below the test.
    void (*read_test)(const json_value& t, const acvp_group& group, test_values& values);
    // Derives the test's outputs into `out`, one after another as the group's output_lens say.
    // When the library refuses, reports it at `at` with the library's reasons and returns false.
    bool (*answer_test)(const fips_run& run, const acvp_group& group, const test_values& test,
                        unsigned char* out, const test_place& at);
    // The capability object that registers what the loaded module serves of this kind, probed
    // value by value and made in `alloc`, or null when it serves none; says in `notes` what it
    // leaves out and why.
    json_value (*capability)(const fips_run& run, std::vector<std::string>& notes,
                             json_allocator& alloc);
    // Whether the group's tests are answered outside the module (null: never).
    bool (*answered_outside)(const fips_run& run, const acvp_group& group) = nullptr;
};

// Every kind, in the table's order.
std::span<const acvp_kind* const> all_kinds();

// The kind that answers vector sets of this algorithm, or null.
const acvp_kind* kind_of_algorithm(std::string_view algorithm);
// Every kind's algorithm, for a message ("kdf-components, TLS-v1.2 or TLS-v1.3").
std::string known_algorithms();

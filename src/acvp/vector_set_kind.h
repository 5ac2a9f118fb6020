// How one kind of vector set is answered with the module: its derivation and its registration.
// How it is read is the reading side's (reading/prompt_kind.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "crypto/fips_mode.h"
#include "reading/prompt_kind.h"

// A test's place, for a message about it.
struct test_place {
    const char* file;
    std::int64_t vs_id;
    std::int64_t tg_id;
    std::int64_t tc_id;
    std::FILE* log = stderr;  // where a refusal and the library's reasons go
    approval* said = nullptr; // where given, gets what the module's indicator says of the test
};

// "FILE: vsId V tgId G tcId T: the library's WHAT refused the derivation" on the place's log.
void report_refused(const test_place& at, const char* what);
// "the library's WHAT refused the derivation"
std::string refusal_of(const char* what);

struct acvp_kind {
    // How the kind's vector sets are read.
    const prompt_kind* prompt;
    // The library's derivation that answers a test, for messages: "TLS PRF", ...
    const char* derivation;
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
// The answering side of a kind that is read.
const acvp_kind& answering(const prompt_kind& kind);

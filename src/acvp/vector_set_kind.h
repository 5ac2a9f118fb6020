// What makes one kind of vector set: its name, how it reads a group and a test, how it answers a
// test, and the names of its outputs. Everything else about a vector set is generic.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "acvp/vector_set.h"
#include "crypto/fips_mode.h"
#include "reference/tls_prf.h"

// A test's place, for a message about it.
struct test_place {
    const char* file;
    std::int64_t vs_id;
    std::int64_t tg_id;
    std::int64_t tc_id;
};

// "FILE: vsId V tgId G tcId T: the library's WHAT refused the derivation" on standard error.
void report_refused(const test_place& at, const char* what);
// "the library's WHAT refused the derivation"
std::string refusal_of(const char* what);

// The values and ids of a generated vector set, drawn from one seed in a fixed order.
struct set_draw {
    explicit set_draw(std::uint64_t seed) : engine(seed) {}
    std::mt19937_64 engine;
    std::int64_t next_tg_id = 1;
    std::int64_t next_tc_id = 1;
    byte_string bytes(std::size_t n);
    std::size_t between(std::size_t lo, std::size_t hi); // lo to hi, both included
};

// What a kind generates from one capability: the test groups of its prompt and of its expected
// results, and the TLS PRF cases among them that the request-file format holds.
struct generated_groups {
    ordered_json prompt = ordered_json::array();
    ordered_json expected = ordered_json::array();
    std::vector<reference::tls_prf_case> request_cases;
    std::vector<std::string> notes; // what the capability left to a default, said once
};

// The values of a capability's array `key` that are among `names` (by their index there), in
// the array's order; another value, one given twice, or no array is refused at its place.
std::vector<std::size_t> chosen_names(const ordered_json& capability, const char* key,
                                      std::span<const char* const> names);
// The key block lengths in bits that a capability's keyBlockLength domain gives: the minimum,
// the maximum and one length between on the increment, of each of its ranges; `fallback` when
// it has none. Lengths outside 512 to 1024 bits, or not of whole bytes, and a max off its
// range's increments are refused.
std::vector<std::size_t> key_block_lengths(const ordered_json& capability, std::size_t fallback);
// "ABCD..." of the bytes.
inline std::string upper_hex(const byte_string& b) {
    return hex_of(b.data(), b.size());
}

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
    void (*read_group)(const ordered_json& g, acvp_group& group);
    // Reads a test's values (all but tcId) into the group's store. Throws acvp_error with a
    // pointer below the test.
    void (*read_test)(const ordered_json& t, acvp_group& group, acvp_test& test);
    // Derives the test's outputs into `out`, one after another as the group's output_lens say.
    // When the library refuses, reports it at `at` with the library's reasons and returns false.
    bool (*answer_test)(const fips_run& run, const acvp_group& group, const acvp_test& test,
                        unsigned char* out, const test_place& at);
    // The capability object that registers what the loaded module serves of this kind, probed
    // value by value, or null when it serves none; says in `notes` what it leaves out and why.
    ordered_json (*capability)(const fips_run& run, std::vector<std::string>& notes);
    // Checks a capability object of this kind (throwing acvp_error below it) and draws its test
    // groups, with answers from the reference.
    void (*generate)(const ordered_json& capability, set_draw& draw, generated_groups& out);
};

// Every kind, in the table's order.
std::span<const acvp_kind* const> all_kinds();

// The kind that answers vector sets of this algorithm, or null.
const acvp_kind* kind_of_algorithm(std::string_view algorithm);
// Every kind's algorithm, for a message ("kdf-components, TLS-v1.2 or TLS-v1.3").
std::string known_algorithms();

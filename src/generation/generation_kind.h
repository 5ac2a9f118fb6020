// What makes one kind of generated vector set: how it reads a capability of its kind and draws
// the test groups NIST's server would send for it, or the whole registered domain, with answers
// from the reference. What is generic about generating lives in generation.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "acvpjson/acvp_json.h"
#include "acvpjson/acvp_names.h"
#include "generation/generation.h"
#include "reading/vector_set.h"
#include "reference/tls_prf.h"

// A group being drawn, its own until it is added to its kind's groups: the prompt's (tgId, the
// kind's keys, testType and its tests) and the expected results' (tgId and the answers).
struct drawn_group {
    json_value prompt;
    json_value expected;
    // Their tests, which new_group gives each of them.
    json_value& prompt_tests() { return prompt.FindMember("tests")->value; }
    json_value& expected_tests() { return expected.FindMember("tests")->value; }
};

// One of the keys of a group's head, as the kind names it: a string or a number.
struct group_key {
    group_key(const char* k, const char* v) : key(k), text(v) {}
    group_key(const char* k, std::size_t v) : key(k), number(static_cast<std::int64_t>(v)) {}
    const char* key;
    const char* text = nullptr;
    std::int64_t number = 0;
};

// The values and ids of a generated vector set, drawn from one engine in a fixed order.
struct set_draw {
    explicit set_draw(std::uint64_t seed) : engine(seed) {}
    explicit set_draw(std::seed_seq& seeds) : engine(seeds) {}
    set_draw(const set_draw&) = delete;
    set_draw& operator=(const set_draw&) = delete;
    std::mt19937_64 engine;
    std::int64_t next_tg_id = 1;
    std::int64_t next_tc_id = 1;
    // Where the draw's documents are made, for as long as the draw lives.
    json_allocator alloc;
    json_build build() { return {alloc}; }
    byte_string bytes(std::size_t n);
    // A new group with the next tgId and the kind's keys `head`, and no tests yet.
    drawn_group new_group(std::initializer_list<group_key> head);
};

// How a capability is drawn: over which domain, and whether NIST would call the session a
// sample (which gives fewer tests a group).
struct draw_plan {
    draw_domain domain = draw_domain::nist;
    bool is_sample = false;
    // NIST's tests a group: `full`, or `sample` for a sample session.
    int tests(int full, int sample) const { return is_sample ? sample : full; }
};

// What a kind generates from one capability: the test groups of its prompt and of its expected
// results, and the TLS PRF groups that the request-file format holds, for request files drawn
// apart from the vector set.
struct generated_groups {
    json_value prompt = json_value(rapidjson::kArrayType);
    json_value expected = json_value(rapidjson::kArrayType);
    std::vector<request_group> request_groups = {};
    std::vector<std::string> notes = {}; // what the capability left to a default, said once
    // Adds a group once it is drawn whole, made where the draw makes its documents.
    void add(drawn_group&& g, set_draw& draw) {
        prompt.PushBack(g.prompt, draw.alloc);
        expected.PushBack(g.expected, draw.alloc);
    }
};

// A read value as the reference takes it.
inline reference::bytes_view view_of(byte_span b) {
    return {b.data, b.len};
}

// NIST's TLS PRF tests: a pre-master secret of 384 bits and randoms of 32 bytes.
constexpr std::size_t pre_master_secret_bits = 384;
constexpr std::size_t random_len = 32;
// Draws a TLS PRF case's inputs anew (an extended master secret's session hash as long as the
// case's is) and its answers from the reference.
void draw_prf_case(set_draw& draw, reference::tls_prf_case& c);

// The values of a capability's array `key` that are among `names` (by their index there), in
// the array's order; another value, one given twice, or no array is refused at its place.
std::vector<std::size_t> chosen_names(const json_value& capability, const char* key,
                                      std::span<const char* const> names);
// Every key block length in bits that a capability's keyBlockLength domain claims, in order, or
// `fallback` when it has none. Lengths outside 512 to 1024 bits or not of whole bytes, and a max
// off its range's increments, are refused.
std::vector<std::size_t> key_block_lengths(const json_value& capability, std::size_t fallback);

struct generation_kind {
    kind_name name;
    // Checks a capability object of this kind (throwing acvp_error below it) and draws its test
    // groups as `plan` says, with answers from the reference.
    void (*generate)(const json_value& capability, const draw_plan& plan, set_draw& draw,
                     generated_groups& out);
    // The reference's outputs of a test of a read vector set of this kind, one after another as
    // its group's output_lens say.
    byte_string (*answer)(const acvp_group& group, const test_values& test);
};

// Every kind that is generated, in the table's order.
std::span<const generation_kind* const> generation_kinds();
// The kind of this algorithm's vector sets.
const generation_kind& generating(std::string_view algorithm);

// What makes one kind of vector set to read: its name, how it reads a group and a test, and the
// names of its outputs. How a kind is answered is the answering side's (acvp/vector_set_kind.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reading/vector_set.h"

struct prompt_kind {
    const char* algorithm;
    const char* mode;
    const char* revision;
    // Names of a test's outputs, in the response's order.
    std::span<const char* const> outputs;
    // Reads the group's own keys (all but tgId and tests) and sets its output_lens. Throws
    // acvp_error with a pointer below the group.
    void (*read_group)(const json_value& g, acvp_group& group);
    // Reads a test's values (all but tcId). Throws acvp_error with a pointer below the test.
    void (*read_test)(const json_value& t, const acvp_group& group, test_values& values);
    // The keys of a test's values, in the kind's order (null past the last).
    std::span<const char* const> value_keys;
    // The group's named parameters as the prompt names them: ("hashAlg", "SHA2-384"), ...
    std::vector<std::pair<std::string, std::string>> (*named_parameters)(const acvp_group& group);
    // What the finder sees beyond them: the group's own length, as the prompt names it
    // ("keyBlockLength", in bits; null: none), which is then a test's place on its map row (else
    // its longest input is); the named parameters that make a map row; and whether the outputs
    // form a schedule, each derived from the one before (TLS 1.3).
    const char* group_length_name;
    std::int64_t (*group_length)(const acvp_group& group);
    std::span<const char* const> row_parameters;
    bool schedule;
};

// Every kind, in the table's order.
std::span<const prompt_kind* const> all_prompt_kinds();
// The kind of vector sets of this algorithm, or null.
const prompt_kind* kind_of_algorithm(std::string_view algorithm);
// Every kind's algorithm, for a message ("kdf-components, TLS-v1.2 or TLS-v1.3").
std::string known_algorithms();
// The kind as the lines name it: "kdf-components/tls/1.0".
std::string kind_text(const prompt_kind& kind);
// A vector set as the lines name it: "KIND (PLACE)", PLACE its folder or file, or "KIND (PLACE,
// vsId N)" where that holds several.
std::string set_label(const acvp_vector_set& set, const std::string& place, bool several);

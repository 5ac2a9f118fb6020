// Tests as the finder sees them, a vector set's or a request file's: the group's named
// parameters, the test's lengths and how each of its fields came out.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "finder/failure_finder.h"
#include "reading/answer_file.h"
#include "reading/given_values.h"
#include "reading/vector_set.h"

// How `given` came out beside `expected`: right, or wrong from its first differing byte, or of
// another length.
field_result compare_bytes(byte_span expected, byte_span given);
// What compare_bytes says of a value equal to the expected one of `len` bytes.
field_result right_field(std::size_t len);
// The same for a value a file gives in hex: missing where it is absent, wrong where it is no
// string of hex digits of whole bytes.
field_result compare_given(byte_span expected, const given_values& values, const given_value& g);
// The same the other way round: the expected value given by a file, the given one in bytes.
field_result compare_to_given(const given_values& values, const given_value& expected,
                              byte_span given);

// A vector set's shape, as its kind says it: its parameters and outputs, and its groups, no test.
finder_set finder_set_of(const acvp_vector_set& set);
// The test at `index` of the set's group at `g`, with its fields' results in the kind's order.
void add_test(finder_set& f, const acvp_vector_set& set, std::size_t g, std::size_t index,
              test_outcome what, std::span<const field_result> fields);
// A failing test that has no place among the set's parameters: one of no prompt.
void add_unplaced(finder_set& f, test_outcome what);

// A request file's shape: its version header, its key block length and the inputs' lengths.
finder_set request_finder_set();
// A case of the request, with its two fields' results (master_secret, key_block).
void add_case(finder_set& f, const case_answer& c, test_outcome what,
              std::span<const field_result> fields);

// A request file's version header as it names the group: "TLS 1.2, SHA-384".
std::string version_text(const case_key& key);

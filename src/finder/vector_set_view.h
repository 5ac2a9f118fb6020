// Tests as the finder sees them, a vector set's or a request file's: the group's named
// parameters, the test's lengths and how each of its fields came out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "finder/failure_finder.h"
#include "reading/answer_file.h"
#include "reading/vector_set.h"

// How `provided` came out beside `expected`: right, wrong from its first differing byte (a value
// of another length is wrong where the shorter ends), or missing (null).
field_result compare_field(const std::string& name, byte_span expected, const byte_span* provided);
// The same for a response's hex, which is wrong from its first byte where it is no hex.
field_result compare_hex(const std::string& name, byte_span expected, const json_value* provided);

// The finder's view of the test at `index` of `group`, with its fields' results.
finder_test finder_view(const acvp_vector_set& set, const acvp_group& group, std::size_t index,
                        std::vector<field_result> fields, bool failed);

// The same for a request file's case: its version header as a named value, its key block
// length and its inputs' lengths.
finder_test finder_view(const case_answer& c, std::vector<field_result> fields, bool failed);
// A request file's version header as it names the group: "TLS 1.2, SHA-384".
std::string version_text(const case_key& key);

// How the lines name a set: "kdf-components/tls/1.0 (vsId 1)".
std::string set_name(const acvp_vector_set& set);
// The server's name of an output, which the lines use: masterSecret is MasterSecret.
std::string server_name(const char* output);

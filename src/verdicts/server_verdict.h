// The verdict NIST's server returns on a response (validation.json), read as it is written: what
// it says is checked against the prompt and the reference by the one who reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acvpjson/acvp_json.h"

// A test's result as the verdict gives it: its text, or none where it is absent or no string.
struct server_test {
    std::int64_t tc_id = 0;
    std::optional<std::string> result;
};

// A vector set's verdict: its disposition as written (none where absent; `disposition_text`
// false where it is no string), and its tests in its order.
struct server_set {
    std::int64_t vs_id = 0;
    bool has_disposition = false;
    bool disposition_text = false;
    std::string disposition;
    std::vector<server_test> tests;
};

// Every verdict in `file`: one object, or each object with vsId of an array. Throws acvp_error
// where the file holds none, a vsId twice, tests that are no array of objects with an integer
// tcId, or a tcId twice in one set.
std::vector<server_set> read_server_verdicts(const json_value& file);

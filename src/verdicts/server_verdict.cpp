/*
 * Converts the verdicts in a parsed JSON file into plain structs. read_server_verdicts takes a
 * lone object or picks the fitting elements of an array, read_set converts each one, and repeated
 * vsIds are looked for at the end.
 */
#include "verdicts/server_verdict.h"

#include <set>

namespace {

server_set read_set(const json_value& v) {
    server_set s;
    s.vs_id = integer_field(v, "vsId", "");
    // A disposition of another type is noted rather than thrown, so a caller can tell absent, not
    // text, and text apart.
    if (const json_value* d = member(v, "disposition")) {
        s.has_disposition = true;
        s.disposition_text = d->IsString();
        s.disposition = d->IsString() ? std::string(text_of(*d)) : std::string();
    }
    const json_value& tests = array_field(v, "tests", "");
    std::set<std::int64_t> seen;
    for (rapidjson::SizeType i = 0; i < tests.Size(); ++i) {
        in_element("tests", i, [&] {
            const json_value& t = object_at(tests, i);
            server_test test;
            test.tc_id = integer_field(t, "tcId", "");
            if (!seen.insert(test.tc_id).second) {
                throw acvp_error("/tcId", "duplicate test");
            }
            if (const json_value* r = member(t, "result"); r != nullptr && r->IsString()) {
                test.result = std::string(text_of(*r));
            }
            s.tests.push_back(std::move(test));
        });
    }
    return s;
}

} // namespace

std::vector<server_set> read_server_verdicts(const json_value& file) {
    std::vector<server_set> sets;
    if (file.IsObject()) {
        sets.push_back(read_set(file));
    } else if (file.IsArray()) {
        for (rapidjson::SizeType i = 0; i < file.Size(); ++i) {
            const json_value& e = file[i];
            // Elements passed over here raise no fault of their own; an array with nothing else
            // ends at the empty check below, as does a file that is neither object nor array.
            if (!e.IsObject() || !e.HasMember("vsId")) {
                continue;
            }
            try {
                sets.push_back(read_set(e));
            } catch (acvp_error& fault) {
                // read_set's pointers start at the set's own object, so the index goes in front:
                // in element 1, "/x" becomes "/1/x".
                fault.pointer.insert(0, "/" + std::to_string(i));
                throw;
            }
        }
    }
    if (sets.empty()) {
        throw acvp_error("", "no verdict (an object with vsId and tests) in it");
    }
    std::set<std::int64_t> ids;
    for (const server_set& s : sets) {
        if (!ids.insert(s.vs_id).second) {
            throw acvp_error("", "two verdicts on vsId " + std::to_string(s.vs_id));
        }
    }
    return sets;
}

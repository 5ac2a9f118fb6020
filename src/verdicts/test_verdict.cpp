/*
 * Collects faults into test verdicts and writes whole sets of them as JSON. judge_fields turns
 * field states into fail_test calls, disposition derives a set's result from its tests, and
 * verdict_text lays it all out. A test starts as passed and nothing here sets it back, so a test
 * with no fault needs no call.
 */
#include "verdicts/test_verdict.h"

#include <cctype>
#include <cstring>

#include "acvpjson/json_writer.h"

// Order decides, not severity: passed, missing, failed gives "missing". A set without tests is
// "passed", and the tests in `outside` are not consulted.
const char* set_verdict::disposition() const {
    for (const test_verdict& t : tests) {
        if (std::strcmp(t.result, "passed") != 0) {
            return t.result;
        }
    }
    return "passed";
}

std::string server_name(std::string_view output) {
    std::string name(output);
    if (!name.empty()) {
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return name;
}

// Reasons pile up, but the last call's `result` wins. Only its pointer is kept, so it must outlive
// the verdict, as a string literal does.
void fail_test(test_verdict& v, const std::string& reason, const char* result) {
    v.result = result;
    v.reason += v.reason.empty() ? "" : "; ";
    v.reason += reason;
}

// `names` and `fields` run in parallel, so `names` needs at least as many entries as `fields`.
void judge_fields(test_verdict& v, std::span<const char* const> names,
                  std::span<const field_result> fields, const char* absent_in,
                  const field_values& values) {
    bool absent = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].state == field_state::missing) {
            absent = true;
            fail_test(v, server_name(names[i]) + " was not present in " + absent_in);
        }
    }
    // One missing field hides the wrong ones: with the first missing and the second wrong, only
    // the first is named and no values are stored.
    if (absent) {
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].state != field_state::wrong) {
            continue;
        }
        const std::string name = server_name(names[i]);
        fail_test(v, name + " does not match");
        // Asked for only where a field differs, so `values` need not handle a missing one.
        auto [expected, provided] = values(i);
        v.expected.emplace_back(name, std::move(expected));
        v.provided.emplace_back(name, std::move(provided));
    }
}

std::string verdict_text(const std::vector<set_verdict>& verdicts, bool one, bool show_expected) {
    rapidjson::Document doc(rapidjson::kArrayType);
    const json_build b{doc.GetAllocator()};
    for (const set_verdict& sv : verdicts) {
        // Growing a RapidJSON array can move its elements, so each set, and each test below, is
        // finished before the next is pushed.
        json_value& set = b.push(doc, json_value(rapidjson::kObjectType));
        b.add(set, "vsId", sv.vs_id);
        b.add(set, "disposition", sv.disposition());
        json_value& tests = b.add(set, "tests", json_value(rapidjson::kArrayType));
        for (const test_verdict& t : sv.tests) {
            json_value& test = b.push(tests, json_value(rapidjson::kObjectType));
            b.add(test, "tcId", t.tc_id);
            b.add(test, "result", t.result);
            if (!t.reason.empty()) {
                b.add(test, "reason", t.reason);
            }
            // Testing `expected` alone is enough for judge_fields' verdicts, since it fills both
            // lists together.
            if (show_expected && !t.expected.empty()) {
                for (const auto& [key, values] :
                     {std::pair{"expected", &t.expected}, {"provided", &t.provided}}) {
                    json_value& fields = b.add(test, key, json_value(rapidjson::kObjectType));
                    for (const auto& [name, hex] : *values) {
                        fields.AddMember(b.text(name), b.text(hex), b.alloc);
                    }
                }
            }
        }
    }
    // `one` drops the array only around exactly one set; with none or several the array stays.
    return json_text_of(one && doc.Size() == 1 ? doc[0] : doc);
}

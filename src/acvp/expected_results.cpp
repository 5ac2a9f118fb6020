/*
 * Reads the tests of a results file into a flat list keyed by vsId, tgId and tcId, and judges our
 * answers against such a list. compare_with_expected walks our tests first, looking each up by its
 * key, then walks the expected list for tests that none of ours met. Along the way it writes a
 * line for each fault, counts the outcomes and collects a verdict for each set, which verdict_text
 * turns into JSON. The list points into the parsed file and copies no values, so that file must
 * stay alive until the comparison is done.
 */
#include "acvp/expected_results.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

#include <strings.h>

#include "acvp/vector_set_kind.h"
#include "acvpjson/json_writer.h"
#include "finder/failure_finder.h"
#include "finder/vector_set_view.h"

namespace {

void report(std::FILE* out, const test_key& key, const char* what) {
    std::fprintf(out, "%s: %s\n",
                 test_name(std::get<0>(key), std::get<1>(key), std::get<2>(key)).c_str(), what);
}

// The sizes are compared first because strncasecmp reads up to a.size() bytes from both sides, and
// a string_view need not end in a null. "0a" equals "0A", but "0a" never equals "a".
bool same_hex(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

test_answers read_test_answers(const json_value& file, const output_names& outputs) {
    test_answers answers;
    // Keys are gathered over the whole file. The vsId is part of the key, so two sets may reuse
    // the same tgId and tcId, while a repeat of all three is an error.
    std::set<test_key> keys;
    for (const located_set& set : find_vector_sets(file)) {
        const std::int64_t vs_id = integer_field(*set.object, "vsId", set.pointer);
        const json_value& groups = array_field(*set.object, "testGroups", set.pointer);
        const auto names = outputs.find(vs_id);
        // For an unknown vsId the span is empty, so its tests are still listed and checked for
        // duplicates, but no output field is looked at.
        const std::span<const char* const> wanted =
            names != outputs.end() ? names->second : std::span<const char* const>{};
        // Inside this block the pointers of faults are relative to the set, and the catch puts the
        // set's own pointer in front. The two reads above are given set.pointer directly and so
        // stay outside, or it would be prefixed twice.
        try {
            for (rapidjson::SizeType i = 0; i < groups.Size(); ++i) {
                in_element("testGroups", i, [&] {
                    const json_value& group = object_at(groups, i);
                    const std::int64_t tg_id = integer_field(group, "tgId", "");
                    const json_value& tests = array_field(group, "tests", "");
                    for (rapidjson::SizeType j = 0; j < tests.Size(); ++j) {
                        in_element("tests", j, [&] {
                            const json_value& t = object_at(tests, j);
                            const test_key key{vs_id, tg_id, integer_field(t, "tcId", "")};
                            if (!keys.insert(key).second) {
                                throw acvp_error("/tcId", "duplicate test");
                            }
                            // One that is missing fails its test alone, when compared.
                            for (const char* name : wanted) {
                                // judge later takes the text of these fields without looking at
                                // their type, so a number or null has to be turned away here.
                                if (const json_value* v = member(t, name);
                                    v != nullptr && !v->IsString()) {
                                    throw acvp_error(std::string("/") + name, "not a string");
                                }
                            }
                            answers.push_back({key, {&t, wanted}});
                        });
                    }
                });
            }
        } catch (acvp_error& e) {
            e.pointer.insert(0, set.pointer);
            throw;
        }
    }
    return answers;
}

const char* set_verdict::disposition() const {
    // The order of the tests decides the result: with one "missing" test listed before a "failed"
    // one, the set is "missing". A set with no tests, such as one whose tests were all left out as
    // answered outside the module, is "passed".
    for (const test_verdict& t : tests) {
        if (std::strcmp(t.result, "passed") != 0) {
            return t.result;
        }
    }
    return "passed";
}

namespace {

// Adding a reason also fails the test, so no caller can give a reason and leave the result at
// "passed". Two calls with "a" and "b" leave "a; b".
void add_reason(test_verdict& v, const std::string& part) {
    v.result = "failed";
    v.reason += v.reason.empty() ? "" : "; ";
    v.reason += part;
}

// A test of ours against its expected answers: the first fault for its line, every fault for its
// verdict (first every field the expected results lack; when none, every field that differs).
std::string judge(const acvp_group& group, std::size_t index, const prompt_kind& kind,
                  const json_value& expected, test_verdict& v) {
    // Stays empty when the test matches, which is how the caller tells a pass from a fault.
    std::string first;
    const std::span<const char* const> names = kind.outputs;
    for (const char* name : names) {
        if (!expected.HasMember(name)) {
            first = first.empty() ? std::string(name) + " missing in the expected results" : first;
            add_reason(v, server_name(name) + " was not present in the expected results");
        }
    }
    // With a field missing, no values are compared, so `expected` and `provided` stay empty. Going
    // on would also dereference a null member below.
    if (!first.empty()) {
        return first;
    }
    const unsigned char* answer = group.answer(index);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string ours = hex_of(answer, group.output_lens[i]);
        const std::string_view theirs = text_of(*member(expected, names[i]));
        // The step to the next output comes before the early continue, since a matching field must
        // move the pointer too.
        answer += group.output_lens[i];
        if (same_hex(ours, theirs)) {
            continue;
        }
        first = first.empty() ? std::string(names[i]) + " differs" : first;
        add_reason(v, server_name(names[i]) + " does not match");
        // Upper case is for the verdict alone, to show their value in the same form as ours; the
        // comparison above has already ignored case.
        std::string upper(theirs);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        v.expected.emplace_back(server_name(names[i]), std::move(upper));
        v.provided.emplace_back(server_name(names[i]), ours);
    }
    return first;
}

// How each field of our answers came out beside the expected results' (missing, where the test
// was refused: nothing was answered).
std::vector<field_result> fields_of(const acvp_vector_set& set, const acvp_group& group,
                                    std::size_t index, const json_value& expected, bool answered) {
    std::vector<field_result> fields;
    const unsigned char* ours = group.answer(index);
    for (std::size_t i = 0; i < set.kind->outputs.size(); ++i) {
        const std::size_t len = group.output_lens[i];
        const byte_span mine{ours, len};
        const std::string name = server_name(set.kind->outputs[i]);
        // A refused test has a slot in the answer buffer but no answer in it, so its bytes are not
        // compared and each field is marked missing. An answered test's field that the expected
        // results lack reaches compare_hex as a null member.
        fields.push_back(answered ? compare_hex(name, mine, member(expected, set.kind->outputs[i]))
                                  : field_result{name, len, std::nullopt, true});
        ours += len;
    }
    return fields;
}

} // namespace

pass_count compare_with_expected(const std::vector<acvp_vector_set>& ours,
                                 const test_answers& theirs_in_order, std::FILE* out,
                                 std::vector<set_verdict>* verdicts, bool module_check) {
    // Each of theirs by its ids, and whether one of ours has met it.
    std::map<test_key, std::size_t> theirs;
    for (std::size_t i = 0; i < theirs_in_order.size(); ++i) {
        // emplace keeps the first entry for a key. read_test_answers allows no duplicates; in a
        // list built otherwise, a later duplicate would never be met and would end up reported as
        // missing.
        theirs.emplace(theirs_in_order[i].first, i);
    }
    std::vector<bool> seen(theirs_in_order.size());
    std::vector<set_verdict> judged;
    // Each verdict test's place in the expected results, by which a set's tests are listed as
    // NIST lists them; one they lack takes the place of the test of ours before it.
    std::vector<std::vector<std::size_t>> places;
    std::map<std::int64_t, std::size_t> set_of; // vsId: its place in judged
    // Finds a set's verdict or appends a new one, with its list of places alongside. The reference
    // points into a vector, so it holds only until another set is added.
    const auto verdict_of = [&](std::int64_t vs_id) -> set_verdict& {
        const auto [it, added] = set_of.emplace(vs_id, judged.size());
        if (added) {
            judged.push_back({vs_id, {}});
            places.emplace_back();
        }
        return judged[it->second];
    };
    // To be called once for each test added to a verdict, whatever its outcome: places[s][k] must
    // belong to judged[s].tests[k], or the sort at the end would misplace tests.
    const auto place_of_last = [&](std::int64_t vs_id, std::size_t place) {
        places[set_of.at(vs_id)].push_back(place);
    };
    pass_count count;
    const auto fail = [&](const test_key& key, const std::string& fault) {
        report(out, key, fault.c_str());
        ++count.failed;
    };
    for (const acvp_vector_set& set : ours) {
        set_verdict& sv = verdict_of(set.vs_id);
        std::size_t last_place = 0;
        std::vector<finder_test> found; // the set's tests as the finder sees them
        for (const acvp_group& group : set.groups) {
            for (std::size_t j = 0; j < group.tests.size(); ++j) {
                const test_key key{set.vs_id, group.tg_id, group.tests[j].tc_id};
                // A test of ours that the expected results lack is the files' fault, whoever
                // answers it.
                const auto it = theirs.find(key);
                // Counted whether or not this is a module check. Without module_check such a test
                // goes on to be judged as well, so it then appears both here and among the passed
                // or failed.
                count.outside += group.outside && it != theirs.end() ? 1 : 0;
                if (group.outside && module_check && it != theirs.end()) {
                    // Marked as met although it is not judged; otherwise the pass over the
                    // expected results below would report it as missing from the answers.
                    seen[it->second] = true;
                    sv.outside.emplace_back(group.tg_id, std::get<2>(key));
                    continue;
                }
                test_verdict& v = sv.tests.emplace_back();
                v.tg_id = group.tg_id;
                v.tc_id = std::get<2>(key);
                // Suppose our tests sit at places 5 and 6 with an unexpected one between them. It
                // takes 5 as well, and the stable sort keeps it after the test it followed. One
                // that comes before any match takes 0.
                if (it != theirs.end()) {
                    last_place = it->second;
                }
                place_of_last(set.vs_id, last_place);
                if (it == theirs.end()) {
                    add_reason(v, "not in the expected results");
                    fail(key, "missing");
                    continue;
                }
                seen[it->second] = true;
                const json_value& expected = *theirs_in_order[it->second].second.test;
                // Refusals are settled before judge is called, because the bytes held for a
                // refused test are no answer to compare.
                if (group.refused[j]) {
                    const std::string fault =
                        "refused (" + refusal_of(answering(*set.kind).derivation) + ")";
                    add_reason(v, fault);
                    fail(key, fault);
                    found.push_back(finder_view(set, group, j,
                                                fields_of(set, group, j, expected, false), true));
                    continue;
                }
                const std::string fault = judge(group, j, *set.kind, expected, v);
                if (fault.empty()) {
                    ++count.passed;
                } else {
                    fail(key, fault);
                }
                // Passing tests are handed over along with the failed ones, marked by the last
                // argument. Tests that the expected results lack, and those skipped as outside the
                // module, never get here.
                found.push_back(finder_view(set, group, j, fields_of(set, group, j, expected, true),
                                            !fault.empty()));
            }
        }
        // Where the set's failures lie, after its tests' lines.
        for (const std::string& line : failure_lines(set_name(set), found)) {
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    // What is still unseen has no answer of ours. verdict_of may add a set here that we did not
    // answer at all, and it then comes after all of ours.
    for (std::size_t i = 0; i < theirs_in_order.size(); ++i) {
        if (!seen[i]) {
            const test_key& key = theirs_in_order[i].first;
            test_verdict& v = verdict_of(std::get<0>(key)).tests.emplace_back();
            v.tg_id = std::get<1>(key);
            v.tc_id = std::get<2>(key);
            v.result = "missing";
            v.reason = "not present in the answers";
            // The test's own index is its place. If the expected results list A, B, C and we
            // answered A and C, the verdict holds A, C, B with places 0, 2, 1, and sorting puts B
            // back in the middle.
            place_of_last(std::get<0>(key), i);
            fail(key, "missing");
        }
    }
    if (verdicts != nullptr) {
        for (std::size_t s = 0; s < judged.size(); ++s) {
            std::vector<std::size_t> order(judged[s].tests.size());
            std::iota(order.begin(), order.end(), 0);
            // Indices are sorted, not the tests themselves, because the key lies in `places`. The
            // sort must be stable so that tests sharing a place keep the order they were added in.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return places[s][a] < places[s][b];
            });
            std::vector<test_verdict> listed;
            listed.reserve(order.size());
            for (const std::size_t i : order) {
                // `order` holds each index exactly once, so no test is moved from twice.
                listed.push_back(std::move(judged[s].tests[i]));
            }
            judged[s].tests = std::move(listed);
        }
        *verdicts = std::move(judged);
    }
    return count;
}

std::string verdict_text(const std::vector<set_verdict>& verdicts, bool one, bool show_expected) {
    rapidjson::Document doc(rapidjson::kArrayType);
    const json_build b{doc.GetAllocator()};
    for (const set_verdict& sv : verdicts) {
        // The references held here point into their parent's storage, which may move when the
        // parent grows. Each object is therefore filled completely before its parent gets another
        // entry.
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
            // A test that failed for a missing field or a refusal has a reason but no values, so
            // neither object is written. judge fills both lists together, so checking one is
            // enough.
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
    // `one` drops the array only when there is exactly one verdict; with none or several, the
    // array is written all the same.
    return json_text_of(one && doc.Size() == 1 ? doc[0] : doc);
}

#include "acvp/expected_results.h"

#include <map>
#include <set>

#include <strings.h>

#include "acvp/vector_set_kind.h"

namespace {

void report(std::FILE* out, const test_key& key, const char* what) {
    std::fprintf(out, "vsId %lld tgId %lld tcId %lld: %s\n",
                 static_cast<long long>(std::get<0>(key)), static_cast<long long>(std::get<1>(key)),
                 static_cast<long long>(std::get<2>(key)), what);
}

bool same_hex(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

test_answers read_test_answers(const ordered_json& file, const output_names& outputs) {
    test_answers answers;
    std::set<test_key> keys;
    for (const located_set& set : find_vector_sets(file)) {
        const std::int64_t vs_id = integer_field(*set.object, "vsId", set.pointer);
        const ordered_json& groups = array_field(*set.object, "testGroups", set.pointer);
        const auto names = outputs.find(vs_id);
        const std::span<const char* const> wanted =
            names != outputs.end() ? names->second : std::span<const char* const>{};
        try {
            for (std::size_t i = 0; i < groups.size(); ++i) {
                in_element("testGroups", i, [&] {
                    const std::int64_t tg_id = integer_field(groups[i], "tgId", "");
                    const ordered_json& tests = array_field(groups[i], "tests", "");
                    for (std::size_t j = 0; j < tests.size(); ++j) {
                        in_element("tests", j, [&] {
                            const ordered_json& t = tests[j];
                            const test_key key{vs_id, tg_id, integer_field(t, "tcId", "")};
                            if (!keys.insert(key).second) {
                                throw acvp_error("/tcId", "duplicate test");
                            }
                            // One that is missing fails its test alone, when compared.
                            for (const char* name : wanted) {
                                if (const auto it = t.find(name);
                                    it != t.end() && !it->is_string()) {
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

pass_count compare_with_expected(const std::vector<acvp_vector_set>& ours,
                                 const test_answers& theirs_in_order, std::FILE* out) {
    // Each of theirs by its ids, and whether one of ours has met it.
    std::map<test_key, std::size_t> theirs;
    for (std::size_t i = 0; i < theirs_in_order.size(); ++i) {
        theirs.emplace(theirs_in_order[i].first, i);
    }
    std::vector<bool> seen(theirs_in_order.size());
    pass_count count;
    const auto compare = [&](const test_key& key, const acvp_group& group, std::size_t index,
                             const acvp_kind& kind) {
        const std::span<const char* const> names = kind.outputs;
        const auto it = theirs.find(key);
        std::string fault;
        if (it != theirs.end()) {
            seen[it->second] = true;
        }
        if (it == theirs.end()) {
            fault = "missing";
        } else if (group.refused[index]) {
            fault = "refused (" + refusal_of(kind.derivation) + ")";
        } else {
            const ordered_json& expected = *theirs_in_order[it->second].second.test;
            const unsigned char* answer = group.answer(index);
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto field = expected.find(names[i]);
                if (field == expected.end()) {
                    fault = std::string(names[i]) + " missing in the expected results";
                    break;
                }
                if (!same_hex(hex_of(answer, group.output_lens[i]),
                              field->get_ref<const std::string&>())) {
                    fault = std::string(names[i]) + " differs";
                    break;
                }
                answer += group.output_lens[i];
            }
        }
        if (!fault.empty()) {
            report(out, key, fault.c_str());
            ++count.failed;
        } else {
            ++count.passed;
        }
    };
    for (const acvp_vector_set& set : ours) {
        for (const acvp_group& group : set.groups) {
            for (std::size_t j = 0; j < group.tests.size(); ++j) {
                compare({set.vs_id, group.tg_id, group.tests[j].tc_id}, group, j, *set.kind);
            }
        }
    }
    for (std::size_t i = 0; i < theirs_in_order.size(); ++i) {
        if (!seen[i]) {
            report(out, theirs_in_order[i].first, "missing");
            ++count.failed;
        }
    }
    return count;
}

#include "verdicts/answer_pairing.h"

#include <set>
#include <string>
#include <utility>

test_answers read_test_answers(const json_value& file, const output_names& outputs) {
    test_answers answers;
    std::set<std::pair<std::int64_t, std::int64_t>> keys;
    for (const located_set& set : find_vector_sets(file)) {
        const std::int64_t vs_id = integer_field(*set.object, "vsId", set.pointer);
        const json_value& groups = array_field(*set.object, "testGroups", set.pointer);
        const auto names = outputs.find(vs_id);
        const std::span<const char* const> wanted =
            names != outputs.end() ? names->second : std::span<const char* const>{};
        try {
            for (rapidjson::SizeType i = 0; i < groups.Size(); ++i) {
                in_element("testGroups", i, [&] {
                    const json_value& group = object_at(groups, i);
                    const std::int64_t tg_id = integer_field(group, "tgId", "");
                    const json_value& tests = array_field(group, "tests", "");
                    for (rapidjson::SizeType j = 0; j < tests.Size(); ++j) {
                        in_element("tests", j, [&] {
                            const json_value& t = object_at(tests, j);
                            const std::int64_t tc_id = integer_field(t, "tcId", "");
                            if (!keys.emplace(vs_id, tc_id).second) {
                                throw acvp_error("/tcId", "duplicate test");
                            }
                            // One that is missing fails its test alone, when compared.
                            answers.tests.push_back({vs_id, tg_id, tc_id, answers.values.size()});
                            for (const char* name : wanted) {
                                const json_value* v = member(t, name);
                                if (v != nullptr && !v->IsString()) {
                                    throw acvp_error(std::string("/") + name, "not a string");
                                }
                                answers.values.push_back(answers.given.take(v));
                            }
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

answer_pairing pair_answers(std::span<const acvp_vector_set> sets,
                            std::span<const test_answer> answers) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> by_id;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        by_id.emplace(std::pair{answers[i].vs_id, answers[i].tc_id}, i);
    }
    answer_pairing p;
    std::vector<bool> asked(answers.size());
    for (const acvp_vector_set& set : sets) {
        for (const acvp_group& group : set.groups) {
            for (const acvp_test& test : group.tests) {
                const auto it = by_id.find({set.vs_id, test.tc_id});
                if (it == by_id.end()) {
                    p.answer_of.push_back(answer_pairing::none);
                    p.misplaced.push_back(false);
                    continue;
                }
                asked[it->second] = true;
                p.answer_of.push_back(it->second);
                p.misplaced.push_back(answers[it->second].tg_id != group.tg_id);
            }
        }
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!asked[i]) {
            p.unasked.push_back(i);
        }
    }
    return p;
}

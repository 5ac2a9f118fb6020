#include "driver/explain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acvp/expected_results.h"
#include "acvpjson/acvp_json.h"
#include "acvpjson/acvp_names.h"
#include "acvpjson/json_file.h"
#include "finder/failure_finder.h"
#include "finder/vector_set_view.h"
#include "generation/reference_answers.h"
#include "output/response_file.h"
#include "reading/prompt_kind.h"

namespace {

// A file read whole and parsed; false with its fault on standard error.
bool read_json(const char* path, json_document& doc) {
    std::string text;
    if (!read_file_text(path, text)) {
        return false;
    }
    try {
        doc = parse_json_file(std::move(text));
        return true;
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
}

std::string kind_text(const prompt_kind& k) {
    return std::string(k.algorithm) + "/" + k.mode + "/" + k.revision;
}

std::string test_text(const acvp_vector_set& set, const acvp_group& group, std::size_t index) {
    return "vsId " + std::to_string(set.vs_id) + " tgId " + std::to_string(group.tg_id) + " tcId " +
           std::to_string(group.tests[index].tc_id);
}

// The response's tests of each vector set, by vsId and tcId; false after saying what does not
// pair with the prompt.
bool pair_response(const char* response_path, const json_document& response,
                   const std::vector<acvp_vector_set>& sets,
                   std::map<std::pair<std::int64_t, std::int64_t>, const json_value*>& tests) {
    output_names outputs;
    for (const acvp_vector_set& s : sets) {
        outputs.emplace(s.vs_id, s.kind->outputs);
    }
    // The prompt's tests, by vsId and tcId.
    std::set<std::pair<std::int64_t, std::int64_t>> asked;
    for (const acvp_vector_set& s : sets) {
        for (const acvp_group& g : s.groups) {
            for (const acvp_test& t : g.tests) {
                asked.emplace(s.vs_id, t.tc_id);
            }
        }
    }
    try {
        for (const located_set& located : find_vector_sets(response.dom)) {
            const json_value& object = *located.object;
            const std::int64_t vs_id = integer_field(object, "vsId", located.pointer);
            const auto set = std::find_if(sets.begin(), sets.end(), [&](const acvp_vector_set& s) {
                return s.vs_id == vs_id;
            });
            if (set == sets.end()) {
                std::fprintf(stderr, "%s: vsId %lld is no vector set of the prompt\n",
                             response_path, static_cast<long long>(vs_id));
                return false;
            }
            // A response names its kind where it says one.
            for (const auto& [key, ours] : {std::pair{"algorithm", set->kind->algorithm},
                                            {"mode", set->kind->mode},
                                            {"revision", set->kind->revision}}) {
                if (const json_value* v = member(object, key);
                    v != nullptr && (!v->IsString() || text_of(*v) != ours)) {
                    std::fprintf(stderr, "%s: vsId %lld: a response to another kind than %s\n",
                                 response_path, static_cast<long long>(vs_id),
                                 kind_text(*set->kind).c_str());
                    return false;
                }
            }
        }
        for (const auto& [key, answer] : read_test_answers(response.dom, outputs)) {
            const std::int64_t vs_id = std::get<0>(key);
            const std::int64_t tc_id = std::get<2>(key);
            if (asked.count({vs_id, tc_id}) == 0) {
                std::fprintf(stderr, "%s: vsId %lld tcId %lld is no test of the prompt\n",
                             response_path, static_cast<long long>(vs_id),
                             static_cast<long long>(tc_id));
                return false;
            }
            tests[{vs_id, tc_id}] = answer.test;
        }
    } catch (const acvp_error& e) {
        report_json_error(response_path, e);
        return false;
    }
    for (const acvp_vector_set& s : sets) {
        if (std::none_of(tests.begin(), tests.end(),
                         [&](const auto& t) { return t.first.first == s.vs_id; })) {
            std::fprintf(stderr, "%s: no answer to vsId %lld of the prompt\n", response_path,
                         static_cast<long long>(s.vs_id));
            return false;
        }
    }
    return true;
}

// One set: its test lines, its set line and the finder's lines; the count of its tests.
pass_count
explain_set(const acvp_vector_set& set,
            const std::map<std::pair<std::int64_t, std::int64_t>, const json_value*>& tests,
            bool show_expected) {
    pass_count count;
    std::vector<finder_test> seen;
    for (const acvp_group& group : set.groups) {
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            const byte_string expected = reference_answers(set, group, j);
            const auto it = tests.find({set.vs_id, group.tests[j].tc_id});
            const json_value* answer = it == tests.end() ? nullptr : it->second;
            std::vector<field_result> fields;
            bool failed = answer == nullptr;
            if (answer == nullptr) {
                std::printf("%s: missing in the response\n", test_text(set, group, j).c_str());
            }
            const unsigned char* at = expected.data();
            for (std::size_t i = 0; i < set.kind->outputs.size(); ++i) {
                const char* output = set.kind->outputs[i];
                const std::size_t len = group.output_lens[i];
                const json_value* provided = answer == nullptr ? nullptr : member(*answer, output);
                field_result f = compare_hex(server_name(output), {at, len}, provided);
                if (answer != nullptr && (f.missing || f.first_wrong)) {
                    failed = true;
                    std::string line = test_text(set, group, j) + ": " + field_line(f);
                    if (show_expected) {
                        line += ", expected " + hex_of(at, len);
                        if (provided != nullptr) {
                            line += ", provided " + printable(text_of(*provided));
                        }
                    }
                    std::printf("%s\n", line.c_str());
                }
                fields.push_back(std::move(f));
                at += len;
            }
            (failed ? count.failed : count.passed) += 1;
            seen.push_back(finder_view(set, group, j, std::move(fields), failed));
        }
    }
    const std::string name = set_name(set);
    std::printf("%s: %d tests, %d passed, %d failed\n", name.c_str(), count.passed + count.failed,
                count.passed, count.failed);
    for (const std::string& line : failure_lines(name, seen)) {
        std::printf("%s\n", line.c_str());
    }
    return count;
}

} // namespace

int run_explain(const char* prompt_path, const char* response_path, bool show_expected) {
    if (names_same_file(prompt_path, response_path)) {
        std::fprintf(stderr, "Prompt and response are the same file: %s\n", response_path);
        return 1;
    }
    json_document prompt;
    json_document response;
    if (!read_json(prompt_path, prompt)) {
        return 1;
    }
    std::vector<acvp_vector_set> sets;
    try {
        for (const located_set& located : find_vector_sets(prompt.dom)) {
            sets.push_back(read_vector_set(located));
        }
    } catch (const acvp_error& e) {
        report_json_error(prompt_path, e);
        return 1;
    }
    std::map<std::pair<std::int64_t, std::int64_t>, const json_value*> tests;
    if (!read_json(response_path, response) ||
        !pair_response(response_path, response, sets, tests)) {
        return 1;
    }
    pass_count total;
    for (const acvp_vector_set& set : sets) {
        const pass_count c = explain_set(set, tests, show_expected);
        total.passed += c.passed;
        total.failed += c.failed;
    }
    print_pass_count(stdout, total);
    return total.failed == 0 ? 0 : 1;
}

/*
 * Judges a response against answers computed here by the reference and prints, test by test, what
 * is missing or differs. run_explain picks one of two paths by the prompt's name: request files go
 * to explain_request_file, vector sets are read, paired by pair_response and judged by
 * explain_set. Pairing comes before judging, so a response that does not belong to the prompt
 * stops the run before a test line is printed. The vector set path also gathers verdicts, which
 * are compared with the server's results and written to a file when asked for. Both paths hand
 * their results to failure_lines and return 0 only when no test failed.
 */
#include "driver/explain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <strings.h>

#include "acvp/expected_results.h"
#include "acvpjson/acvp_json.h"
#include "acvpjson/acvp_names.h"
#include "acvpjson/json_file.h"
#include "finder/failure_finder.h"
#include "finder/vector_set_view.h"
#include "generation/reference_answers.h"
#include "output/response_file.h"
#include "reading/answer_file.h"
#include "reading/prompt_kind.h"
#include "textutil/value_output.h"

namespace {

// The response's tests by vsId and tcId.
using response_tests = std::map<std::pair<std::int64_t, std::int64_t>, const json_value*>;

// Goes through unsigned char because std::toupper is undefined for negative values, which a plain
// char can hold when the response has bytes above 127.
std::string upper_of(std::string_view hex) {
    std::string upper(hex);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

std::string test_text(const acvp_vector_set& set, const acvp_group& group, std::size_t index) {
    return test_name(set.vs_id, group.tg_id, group.tests[index].tc_id);
}

// The response's tests of each vector set, by vsId and tcId; false after saying what does not
// pair with the prompt.
bool pair_response(const char* response_path, const json_document& response,
                   const std::vector<acvp_vector_set>& sets, response_tests& tests) {
    // Tells read_test_answers which output fields to look for under each vsId, since the response
    // need not name its kind.
    output_names outputs;
    for (const acvp_vector_set& s : sets) {
        outputs.emplace(s.vs_id, s.kind->outputs);
    }
    // The prompt's tests, by vsId and tcId.
    std::set<std::pair<std::int64_t, std::int64_t>> asked;
    // Collected up front so that each answer can be looked up. An answer outside this set ends the
    // run, while a test of the prompt without an answer is no fault here: explain_set later counts
    // it as failed.
    for (const acvp_vector_set& s : sets) {
        for (const acvp_group& g : s.groups) {
            for (const acvp_test& t : g.tests) {
                asked.emplace(s.vs_id, t.tc_id);
            }
        }
    }
    std::set<std::int64_t> answered; // the vsIds the response holds
    try {
        for (const located_set& located : find_vector_sets(response.dom)) {
            const json_value& object = *located.object;
            const std::int64_t vs_id = integer_field(object, "vsId", located.pointer);
            answered.insert(vs_id);
            // The vsId alone pairs the sets, so their order in the response may differ from the
            // prompt's.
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
                // An absent member is accepted. One that is present must be a string equal to the
                // prompt's, so a number under "revision" is refused just like a wrong name.
                if (const json_value* v = member(object, key);
                    v != nullptr && (!v->IsString() || text_of(*v) != ours)) {
                    std::fprintf(stderr, "%s: vsId %lld: a response to another kind than %s\n",
                                 response_path, static_cast<long long>(vs_id),
                                 kind_text(*set->kind).c_str());
                    return false;
                }
            }
        }
        // Only the first and last parts of the key are used, so a test is paired by vsId and tcId
        // whatever stands between them.
        for (const auto& [key, answer] : read_test_answers(response.dom, outputs)) {
            const std::int64_t vs_id = std::get<0>(key);
            const std::int64_t tc_id = std::get<2>(key);
            if (asked.count({vs_id, tc_id}) == 0) {
                std::fprintf(stderr, "%s: vsId %lld tcId %lld is no test of the prompt\n",
                             response_path, static_cast<long long>(vs_id),
                             static_cast<long long>(tc_id));
                return false;
            }
            // The map holds pointers to values of the response document and does not own them, so
            // the document has to outlive the map. run_explain keeps both until it returns.
            tests[{vs_id, tc_id}] = answer.test;
        }
    } catch (const acvp_error& e) {
        report_json_error(response_path, e);
        return false;
    }
    // A set left out altogether is an error, unlike a single test left out. It is checked after
    // the loop, when the vsIds of the whole response are known.
    for (const acvp_vector_set& s : sets) {
        if (answered.count(s.vs_id) == 0) {
            std::fprintf(stderr, "%s: no answer to vsId %lld of the prompt\n", response_path,
                         static_cast<long long>(s.vs_id));
            return false;
        }
    }
    return true;
}

// A test as NIST's server judges it: first every field that is absent, only when none is every
// field that differs, with their values.
test_verdict verdict_of(const acvp_group& group, std::size_t index, bool answered,
                        const std::vector<field_result>& fields,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    test_verdict v;
    v.tg_id = group.tg_id;
    v.tc_id = group.tests[index].tc_id;
    // With no answer there are no fields worth naming, so the verdict ends here and `fields` and
    // `values` are not looked at.
    if (!answered) {
        v.result = "missing";
        v.reason = "not present in the answers";
        return v;
    }
    // One absent field switches the whole verdict to absences. With field A absent and field B
    // different, the reason names A alone and no values are listed.
    const bool absent =
        std::any_of(fields.begin(), fields.end(), [](const field_result& f) { return f.missing; });
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const field_result& f = fields[i];
        // Passes over the fields that are not of the kind being reported. If none is left, the
        // verdict keeps the result it was created with, which run_explain compares with "passed".
        if (absent ? !f.missing : !f.first_wrong) {
            continue;
        }
        v.result = "failed";
        // The separator goes in only once there is a reason, so two differing fields read "A does
        // not match; B does not match".
        v.reason += v.reason.empty() ? "" : "; ";
        v.reason += f.name + (absent ? " was not present in the TestCase" : " does not match");
        if (!absent) {
            // `values` is read by the index of `fields`, so the two must be filled in step, as
            // explain_set does.
            v.expected.emplace_back(f.name, values[i].first);
            v.provided.emplace_back(f.name, values[i].second);
        }
    }
    return v;
}

// One set: its test lines, its set line and the finder's lines; the count of its tests, and its
// verdict in `verdict`.
pass_count explain_set(const acvp_vector_set& set, const response_tests& tests, bool show_expected,
                       set_verdict& verdict) {
    pass_count count;
    verdict.vs_id = set.vs_id;
    std::vector<finder_test> seen;
    for (const acvp_group& group : set.groups) {
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            // The answer is one run of bytes holding the kind's outputs one after another. It is
            // computed even for a test the response lacks, since its verdict and finder entry are
            // built all the same.
            const byte_string expected = reference_answers(set, group, j);
            const auto it = tests.find({set.vs_id, group.tests[j].tc_id});
            const json_value* answer = it == tests.end() ? nullptr : it->second;
            std::vector<field_result> fields;
            std::vector<std::pair<std::string, std::string>> values; // expected, provided
            bool failed = answer == nullptr;
            if (answer == nullptr) {
                std::printf("%s: missing in the response\n", test_text(set, group, j).c_str());
            }
            // Walks through the joined outputs. With lengths 48 and 104 the first output starts at
            // byte 0 and the second at byte 48, so `at` has to move on by each length, also for
            // fields that are absent or wrong.
            const unsigned char* at = expected.data();
            for (std::size_t i = 0; i < set.kind->outputs.size(); ++i) {
                const char* output = set.kind->outputs[i];
                const std::size_t len = group.output_lens[i];
                const json_value* provided = answer == nullptr ? nullptr : member(*answer, output);
                field_result f = compare_hex(server_name(output), {at, len}, provided);
                // A test without an answer has already had its one "missing" line, so its fields
                // are compared but not printed.
                if (answer != nullptr && (f.missing || f.first_wrong)) {
                    failed = true;
                    std::string line = test_text(set, group, j) + ": " + field_line(f);
                    if (show_expected) {
                        line += ", expected " + hex_of(at, len);
                        // An absent field has no value to show, so its line ends after the
                        // expected one.
                        if (provided != nullptr) {
                            line += ", provided " + printable(text_of(*provided));
                        }
                    }
                    std::printf("%s\n", line.c_str());
                }
                fields.push_back(std::move(f));
                // The provided text is put in capitals, so that the letter case the response chose
                // does not show in the verdict. An absent field gets an empty text to keep the
                // pairs in step with `fields`.
                values.emplace_back(hex_of(at, len),
                                    provided != nullptr ? upper_of(text_of(*provided)) : "");
                at += len;
            }
            // Must come before the call of finder_view below, which moves `fields` away.
            verdict.tests.push_back(verdict_of(group, j, answer != nullptr, fields, values));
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

// The server's result of each test of its verdict, by vsId and tcId: true for "passed". False
// after saying why the file cannot serve.
bool read_validation(const char* path, const std::vector<acvp_vector_set>& sets,
                     std::map<std::pair<std::int64_t, std::int64_t>, bool>& results) {
    json_document doc;
    if (!read_json_file({path}, doc)) {
        return false;
    }
    try {
        // A lone object is taken as the verdict as it stands. In an array, elements without a vsId
        // are skipped, so a header object in front does no harm.
        const auto verdict_sets = [&]() {
            std::vector<const json_value*> found;
            if (doc.dom.IsObject()) {
                found.push_back(&doc.dom);
            } else if (doc.dom.IsArray()) {
                for (const json_value& e : doc.dom.GetArray()) {
                    if (e.IsObject() && e.HasMember("vsId")) {
                        found.push_back(&e);
                    }
                }
            }
            return found;
        }();
        // Thrown inside the try block so that an empty result is reported by the same handler as
        // the faults in the file.
        if (verdict_sets.empty()) {
            throw acvp_error("", "no verdict (an object with vsId and tests) in it");
        }
        for (const json_value* v : verdict_sets) {
            const std::int64_t vs_id = integer_field(*v, "vsId", "");
            if (std::none_of(sets.begin(), sets.end(),
                             [&](const acvp_vector_set& s) { return s.vs_id == vs_id; })) {
                std::fprintf(stderr, "%s: a verdict on vsId %lld, no vector set of the prompt\n",
                             path, static_cast<long long>(vs_id));
                return false;
            }
            const json_value& tests = array_field(*v, "tests", "");
            for (rapidjson::SizeType i = 0; i < tests.Size(); ++i) {
                in_element("tests", i, [&] {
                    const json_value& t = object_at(tests, i);
                    const std::int64_t tc_id = integer_field(t, "tcId", "");
                    // Any result other than exactly "passed" counts as not passed. A tcId that
                    // occurs twice keeps the later result, and one unknown to the prompt stays
                    // unused, because run_explain looks results up from the prompt's tests.
                    results[{vs_id, tc_id}] = string_field(t, "result", "") == "passed";
                });
            }
        }
        return true;
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
}

// A request file's case as the lines name it: "GROUP COUNT = N".
std::string case_text(const case_answer& c) {
    return c.group + " COUNT = " + c.key.count;
}

std::string lower_hex(const std::vector<unsigned char>& bytes) {
    // put_hex_digits writes in place, so the string gets its full length first: two digits a byte,
    // 48 bytes making 96.
    std::string hex(2 * bytes.size(), '\0');
    put_hex_digits(bytes.data(), bytes.size(), hex.data(), false);
    return hex;
}

// A request file and its response: each case answered by the reference and compared, paired by
// its group's headers and COUNT.
int explain_request_file(const explain_files& files) {
    // Refused before a file is read; when both are given, the message names the validation file.
    if (files.validation != nullptr || files.verdict != nullptr) {
        std::fprintf(stderr, "%s: the server's verdicts are of vector sets, not request files\n",
                     files.validation != nullptr ? files.validation : files.verdict);
        return 1;
    }
    case_answers request;
    case_answers response;
    // The request is read first, and if that fails the response is not opened.
    if (!read_request_cases({files.prompt}, request) ||
        !read_answer_file({files.response}, response)) {
        return 1;
    }
    // Points into `response`, which must stay unchanged while the map is in use. Should a key
    // occur twice, emplace keeps the first answer.
    std::map<case_key, const case_answer*> theirs;
    for (const case_answer& a : response) {
        theirs.emplace(a.key, &a);
    }
    std::set<case_key> asked;
    for (const case_answer& c : request) {
        asked.insert(c.key);
    }
    // Extra answers end the run, as they do for vector sets, while cases without an answer are
    // counted as failed below.
    for (const case_answer& a : response) {
        if (asked.count(a.key) == 0) {
            std::fprintf(stderr, "%s: %s is no case of the request\n", files.response,
                         case_text(a).c_str());
            return 1;
        }
    }
    pass_count count;
    std::vector<finder_test> seen;
    for (const case_answer& c : request) {
        // Empty when the reference has no PRF for the case's group. Such a case counts as failed
        // whatever the response holds, because nothing can confirm it.
        const std::optional<byte_string> expected = reference_case_answers(c);
        const auto it = theirs.find(c.key);
        bool failed = it == theirs.end() || !expected;
        if (!expected) {
            std::printf("%s: no PRF of the reference for its group\n", case_text(c).c_str());
        } else if (it == theirs.end()) {
            std::printf("%s: missing in the response\n", case_text(c).c_str());
        }
        std::vector<field_result> fields;
        const std::size_t master_len = 48;
        // Two rounds: false is the master secret, true the key block. Both run even without a
        // reference answer or a response, so the finder gets two fields for each case.
        for (const bool block : {false, true}) {
            // The reference answer is the 48-byte master secret followed by the key block. An
            // answer of 152 bytes gives bytes 0 to 47 and then the 104 from byte 48 on. It must
            // hold at least 48 bytes, since the subtraction is unsigned.
            const std::size_t len =
                expected ? (block ? expected->size() - master_len : master_len) : 0;
            const byte_span want{expected ? expected->data() + (block ? master_len : 0) : nullptr,
                                 len};
            const std::vector<unsigned char>* got =
                it == theirs.end() ? nullptr
                                   : (block ? &it->second->key_block : &it->second->master_secret);
            const byte_span given =
                got != nullptr ? byte_span{got->data(), got->size()} : byte_span{};
            // A null pointer tells the comparison that the case has no answer, which is different
            // from an answer of length zero.
            field_result f = compare_field(block ? "key_block" : "master_secret", want,
                                           got != nullptr ? &given : nullptr);
            // Without a reference answer or a response the case already has its own line, so no
            // difference is printed on top of it.
            if (expected && got != nullptr && f.first_wrong) {
                failed = true;
                std::string line = case_text(c) + ": " + field_line(f);
                if (files.show_expected) {
                    line += ", expected " + lower_hex({want.data, want.data + want.len}) +
                            ", provided " + lower_hex(*got);
                }
                std::printf("%s\n", line.c_str());
            }
            fields.push_back(std::move(f));
        }
        (failed ? count.failed : count.passed) += 1;
        seen.push_back(finder_view(c, std::move(fields), failed));
    }
    const std::string name = "request file (" + printable(files.prompt) + ")";
    std::printf("%s: %d tests, %d passed, %d failed\n", name.c_str(), count.passed + count.failed,
                count.passed, count.failed);
    for (const std::string& line : failure_lines(name, seen)) {
        std::printf("%s\n", line.c_str());
    }
    print_pass_count(stdout, count);
    return count.failed == 0 ? 0 : 1;
}

// Whether the file is a request file by its name: NAME.req, as the tool's sets name them.
bool is_request_file(std::string_view path) {
    // strcasecmp reads up to the terminating zero, so `path` must view a whole C string; the
    // suffix then ends where the string does. "a.REQ" matches, but a bare ".req" does not, as a
    // name must stand before the ending.
    return path.size() > 4 && strcasecmp(path.substr(path.size() - 4).data(), ".req") == 0;
}

} // namespace

int run_explain(const explain_files& files) {
    // Comparing a file with itself would say nothing about the response, so this is refused first.
    if (names_same_file(files.prompt, files.response)) {
        std::fprintf(stderr, "Prompt and response are the same file: %s\n", files.response);
        return 1;
    }
    // The verdict never takes the place of a file the run reads.
    for (const auto& [path, what] : {std::pair{files.prompt, "prompt"},
                                     {files.response, "response"},
                                     {files.validation, "server's verdict"}}) {
        // Checked before any work, as writing the verdict would overwrite an input. Options not
        // given are null and are skipped. Equal spellings are settled by strcmp, and
        // names_same_file is asked about the rest.
        if (files.verdict != nullptr && path != nullptr &&
            (std::strcmp(files.verdict, path) == 0 || names_same_file(files.verdict, path))) {
            std::fprintf(stderr, "Verdict and %s are the same file: %s\n", what, files.verdict);
            return 1;
        }
    }
    if (is_request_file(files.prompt)) {
        return explain_request_file(files);
    }
    json_document prompt;
    json_document response;
    if (!read_json_file({files.prompt}, prompt)) {
        return 1;
    }
    std::vector<acvp_vector_set> sets;
    try {
        for (const located_set& located : find_vector_sets(prompt.dom)) {
            sets.push_back(read_vector_set(located));
        }
    } catch (const acvp_error& e) {
        report_json_error(files.prompt, e);
        return 1;
    }
    response_tests tests;
    // The prompt's sets must be complete by now, because pairing takes the expected vsIds, tcIds
    // and output names from them.
    if (!read_json_file({files.response}, response) ||
        !pair_response(files.response, response, sets, tests)) {
        return 1;
    }
    std::map<std::pair<std::int64_t, std::int64_t>, bool> server;
    // Read before any test is judged, so an unusable verdict from the server stops the run with no
    // test lines printed.
    if (files.validation != nullptr && !read_validation(files.validation, sets, server)) {
        return 1;
    }
    pass_count total;
    // One verdict for each set, at the same index, filled in by explain_set.
    std::vector<set_verdict> verdicts(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const pass_count c = explain_set(sets[i], tests, files.show_expected, verdicts[i]);
        total.passed += c.passed;
        total.failed += c.failed;
    }
    // Stays true when there is no server verdict, so that the exit status then depends on the
    // tests alone.
    bool agree = true;
    if (files.validation != nullptr) {
        // The server's result beside the reference's, test by test.
        int same = 0;
        int judged = 0;
        for (const set_verdict& sv : verdicts) {
            for (const test_verdict& t : sv.tests) {
                // Tests the server did not judge are left out of both counts. If it judged 8 of 10
                // tests and 7 results match, the line says 7 of 8 and the run returns 1.
                const auto it = server.find({sv.vs_id, t.tc_id});
                if (it == server.end()) {
                    continue;
                }
                ++judged;
                // A "missing" test is not right either, so it agrees with a server result other
                // than "passed".
                const bool right = std::strcmp(t.result, "passed") == 0;
                if (it->second == right) {
                    ++same;
                    continue;
                }
                std::printf("vsId %lld tcId %lld: the server says %s, the reference finds the "
                            "response %s\n",
                            static_cast<long long>(sv.vs_id), static_cast<long long>(t.tc_id),
                            it->second ? "passed" : "failed", right ? "right" : "wrong");
            }
        }
        std::printf("server and reference agree on %d of %d tests\n", same, judged);
        agree = same == judged;
    }
    print_pass_count(stdout, total);
    if (files.verdict != nullptr) {
        // A file of one vector set gets one verdict object, as the server writes it.
        const std::string text = verdict_text(verdicts, sets.size() == 1, files.show_expected);
        // Written also when tests failed, since the verdict is there to record them. Failing to
        // write it makes the run return 1 even if every test passed.
        if (!write_whole(files.verdict,
                         [&](std::FILE* s) { std::fwrite(text.data(), 1, text.size(), s); })) {
            return 1;
        }
    }
    // A disagreement with the server fails the run even when the reference finds every answer
    // right.
    return total.failed == 0 && agree ? 0 : 1;
}

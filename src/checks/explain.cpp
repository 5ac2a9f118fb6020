#include "checks/explain.h"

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

#include "acvpjson/acvp_json.h"
#include "acvpjson/json_file.h"
#include "finder/failure_finder.h"
#include "finder/finder_views.h"
#include "generation/reference_answers.h"
#include "output/response_file.h"
#include "reading/answer_file.h"
#include "reading/prompt_kind.h"
#include "textutil/pass_count.h"
#include "textutil/value_output.h"
#include "verdicts/answer_pairing.h"
#include "verdicts/server_verdict.h"
#include "verdicts/test_verdict.h"

namespace {

std::string tests_of(int n) {
    return std::to_string(n) + (n == 1 ? " test" : " tests");
}

void put_set_line(std::FILE* out, const std::string& name, const pass_count& c) {
    std::fprintf(out, "%s: %s, %d passed, %d failed\n", name.c_str(),
                 tests_of(c.passed + c.failed).c_str(), c.passed, c.failed);
}

// A prompt's vector set as the response is checked against it: its vsId and its kind.
struct set_shape {
    std::int64_t vs_id;
    const prompt_kind* kind;
};

// The prompt's vector sets, read whole; false after saying why they cannot be.
bool read_prompt(const char* path, json_document& prompt, std::vector<acvp_vector_set>& sets) {
    if (!read_json_file({path}, prompt)) {
        return false;
    }
    try {
        for (const located_set& located : find_vector_sets(prompt.dom)) {
            sets.push_back(read_vector_set(prompt, located));
        }
        return true;
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
}

// The response's answers, each set of it one of the prompt's and of its kind, every set of the
// prompt answered; its document let go once they are taken. False after saying what is wrong.
bool read_response(const char* path, const std::vector<set_shape>& shapes, test_answers& answers) {
    json_document response;
    if (!read_json_file({path}, response)) {
        return false;
    }
    output_names outputs;
    for (const set_shape& s : shapes) {
        outputs.emplace(s.vs_id, s.kind->outputs);
    }
    std::set<std::int64_t> answered; // the vsIds the response holds
    try {
        for (const located_set& located : find_vector_sets(response.dom)) {
            const json_value& object = *located.object;
            const std::int64_t vs_id = integer_field(object, "vsId", located.pointer);
            answered.insert(vs_id);
            const auto set = std::find_if(shapes.begin(), shapes.end(),
                                          [&](const set_shape& s) { return s.vs_id == vs_id; });
            if (set == shapes.end()) {
                std::fprintf(stderr, "%s: vsId %lld is no vector set of the prompt\n", path,
                             static_cast<long long>(vs_id));
                return false;
            }
            // A response names its kind where it says one.
            for (const auto& [key, ours] : {std::pair{"algorithm", set->kind->algorithm},
                                            {"mode", set->kind->mode},
                                            {"revision", set->kind->revision}}) {
                if (const json_value* v = member(object, key);
                    v != nullptr && (!v->IsString() || text_of(*v) != ours)) {
                    std::fprintf(stderr, "%s: vsId %lld: a response to another kind than %s\n",
                                 path, static_cast<long long>(vs_id),
                                 kind_text(*set->kind).c_str());
                    return false;
                }
            }
        }
        answers = read_test_answers(response.dom, outputs);
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
    for (const set_shape& s : shapes) {
        if (answered.count(s.vs_id) == 0) {
            std::fprintf(stderr, "%s: no answer to vsId %lld of the prompt\n", path,
                         static_cast<long long>(s.vs_id));
            return false;
        }
    }
    return true;
}

// The answers paired with the prompt's tests; false after naming an answer that is no test of
// the prompt.
bool pair_response(const char* path, const std::vector<acvp_vector_set>& sets,
                   const test_answers& answers, answer_pairing& pairing) {
    pairing = pair_answers(sets, answers.tests);
    if (!pairing.unasked.empty()) {
        const test_answer& t = answers.tests[pairing.unasked.front()];
        std::fprintf(stderr, "%s: vsId %lld tcId %lld is no test of the prompt\n", path,
                     static_cast<long long>(t.vs_id), static_cast<long long>(t.tc_id));
        return false;
    }
    return true;
}

// What explaining a file's sets holds: the answers paired with the prompt's tests, where the
// lines go and how they name each set.
struct explanation {
    const test_answers& answers;
    const answer_pairing& pairing;
    std::FILE* out;
    std::string place; // the prompt's name, for the sets' names
    bool several;
    bool show_expected;
};

// One set: its test lines, its set line and the finder's lines; the count of its tests, and its
// verdict in `verdict`. `k` is the place of its first test among all the prompt's.
pass_count explain_set(const explanation& e, const acvp_vector_set& set, std::size_t& k,
                       set_verdict& verdict) {
    pass_count count;
    verdict.vs_id = set.vs_id;
    finder_set finder = finder_set_of(set);
    std::size_t tests = 0;
    for (const acvp_group& group : set.groups) {
        tests += group.tests.size();
    }
    // Sized once: a set's rows are most of what the explanation holds.
    finder.tests.reserve(tests);
    verdict.tests.reserve(tests);
    const std::span<const char* const> names = set.kind->outputs;
    for (std::size_t g = 0; g < set.groups.size(); ++g) {
        const acvp_group& group = set.groups[g];
        for (std::size_t j = 0; j < group.tests.size(); ++j, ++k) {
            const std::string test = test_name(set.vs_id, group.tg_id, group.tests[j].tc_id);
            const std::size_t a = e.pairing.answer_of[k];
            test_verdict& v = verdict.tests.emplace_back();
            v.tg_id = group.tg_id;
            v.tc_id = group.tests[j].tc_id;
            std::array<field_result, finder_max_fields> fields{};
            const std::span<field_result> mine(fields.data(), names.size());
            test_outcome what = test_outcome::wrong;
            if (a == answer_pairing::none) {
                std::fprintf(e.out, "%s: missing in the response\n", test.c_str());
                fail_test(v, "not present in the answers", "missing");
                what = test_outcome::missing;
            } else if (e.pairing.misplaced[k]) {
                const std::string where = "misplaced: the response holds it under tgId " +
                                          std::to_string(e.answers.tests[a].tg_id);
                std::fprintf(e.out, "%s: %s\n", test.c_str(), where.c_str());
                fail_test(v, where);
                what = test_outcome::misplaced;
            } else {
                const byte_string expected = reference_answers(set, group, j);
                const test_answer& answer = e.answers.tests[a];
                std::vector<byte_span> want(names.size());
                const unsigned char* at = expected.data();
                for (std::size_t i = 0; i < names.size(); ++i) {
                    want[i] = {at, group.output_lens[i]};
                    at += group.output_lens[i];
                    const given_value& given = e.answers.value(answer, i);
                    mine[i] = compare_given(want[i], e.answers.given, given);
                    if (mine[i].state == field_state::right) {
                        continue;
                    }
                    std::string line = test + ": " + field_line(names[i], mine[i]);
                    if (e.show_expected) {
                        line += ", expected " + hex_of(want[i].data, want[i].len);
                        if (given.what != given_value::form::absent) {
                            line += ", provided " + printable(e.answers.given.upper_text(given));
                        }
                    }
                    std::fprintf(e.out, "%s\n", line.c_str());
                }
                judge_fields(v, names, mine, "the TestCase", [&](std::size_t i) {
                    return std::pair{hex_of(want[i].data, want[i].len),
                                     e.answers.given.upper_text(e.answers.value(answer, i))};
                });
                what = std::strcmp(v.result, "passed") == 0 ? test_outcome::passed
                                                            : test_outcome::wrong;
            }
            (what == test_outcome::passed ? count.passed : count.failed) += 1;
            add_test(finder, set, g, j, what, mine);
        }
    }
    const std::string name = set_label(set, e.place, e.several);
    put_set_line(e.out, name, count);
    for (const std::string& line : failure_lines(name, finder)) {
        std::fprintf(e.out, "%s\n", line.c_str());
    }
    return count;
}

// What the server's verdict on a set says beside the reference's, a line for each test where
// they disagree and for each fault of the verdict itself, then "NAME: server and reference agree
// on N of M tests (K the verdict lacks)". False where they disagree or the verdict is at fault.
bool compare_server(std::FILE* out, const std::string& name, const acvp_vector_set& set,
                    const set_verdict& ours, const server_set* server) {
    const int total = static_cast<int>(ours.tests.size());
    if (server == nullptr) {
        std::fprintf(out, "%s: the server's verdict holds none on vsId %lld\n", name.c_str(),
                     static_cast<long long>(set.vs_id));
        std::fprintf(out,
                     "%s: server and reference agree on 0 of %d tests (%d the verdict lacks)\n",
                     name.c_str(), total, total);
        return false;
    }
    bool sound = true;
    const auto fault = [&](const std::string& line) {
        std::fprintf(out, "%s\n", line.c_str());
        sound = false;
    };
    if (server->tests.empty()) {
        fault(name + ": the server's verdict on it holds no test");
    }
    std::map<std::int64_t, const server_test*> by_id;
    for (const server_test& t : server->tests) {
        by_id.emplace(t.tc_id, &t);
    }
    std::set<std::int64_t> asked;
    int agree = 0;
    int lacking = 0;
    for (const test_verdict& t : ours.tests) {
        asked.insert(t.tc_id);
        const std::string test = test_name(set.vs_id, t.tg_id, t.tc_id);
        const auto it = by_id.find(t.tc_id);
        if (it == by_id.end()) {
            ++lacking;
            fault(test + ": the server's verdict lacks it");
            continue;
        }
        const std::optional<std::string>& result = it->second->result;
        if (!result || (*result != "passed" && *result != "failed" && *result != "missing")) {
            fault(test + ": the server's result " + (result ? quoted(*result) : "(none)") +
                  " is none of passed, failed or missing");
            continue;
        }
        if (*result == t.result) {
            ++agree;
            continue;
        }
        const std::string_view reference = t.result;
        fault(test + ": the server says " + *result + ", the reference finds the response " +
              (reference == "passed"   ? "right"
               : reference == "failed" ? "wrong"
                                       : "missing it"));
    }
    for (const server_test& t : server->tests) {
        if (asked.count(t.tc_id) == 0) {
            fault("vsId " + std::to_string(set.vs_id) + " tcId " + std::to_string(t.tc_id) +
                  ": the server's verdict judges a test the prompt does not hold");
        }
    }
    // The disposition its own tests give: passed when every one did, else the first other result.
    std::string own = "passed";
    for (const server_test& t : server->tests) {
        if (t.result && *t.result != "passed") {
            own = *t.result;
            break;
        }
    }
    if (!server->has_disposition) {
        fault(name + ": the server's verdict gives no disposition");
    } else if (!server->disposition_text) {
        fault(name + ": the server's disposition is not a string");
    } else if (server->disposition != own) {
        fault(name + ": the server's disposition " + quoted(server->disposition) +
              " is not what its tests say (" + own + ")");
    }
    std::fprintf(out, "%s: server and reference agree on %d of %d tests", name.c_str(), agree,
                 total);
    if (lacking > 0) {
        std::fprintf(out, " (%d the verdict lacks)", lacking);
    }
    std::fputc('\n', out);
    return sound && agree == total;
}

// A request file's case as the lines name it: "GROUP COUNT = N".
std::string case_text(const case_answer& c) {
    return c.group + " COUNT = " + c.key.count;
}

std::string lower_hex(const std::vector<unsigned char>& bytes) {
    std::string hex(2 * bytes.size(), '\0');
    put_hex_digits(bytes.data(), bytes.size(), hex.data(), false);
    return hex;
}

// A request file and its response: each case answered by the reference and compared, paired by
// its group's headers and COUNT.
int explain_request_file(const explain_files& files) {
    if (files.validation != nullptr || files.verdict != nullptr) {
        std::fprintf(stderr, "%s: the server's verdicts are of vector sets, not request files\n",
                     files.validation != nullptr ? files.validation : files.verdict);
        return 1;
    }
    case_answers request;
    case_answers response;
    if (!read_request_cases({files.prompt}, request) ||
        !read_response_cases({files.response}, response)) {
        return 1;
    }
    std::map<case_key, const case_answer*> theirs;
    for (const case_answer& a : response) {
        theirs.emplace(a.key, &a);
    }
    std::set<case_key> asked;
    for (const case_answer& c : request) {
        asked.insert(c.key);
    }
    for (const case_answer& a : response) {
        if (asked.count(a.key) == 0) {
            std::fprintf(stderr, "%s: %s is no case of the request\n", files.response,
                         case_text(a).c_str());
            return 1;
        }
    }
    pass_count count;
    finder_set finder = request_finder_set();
    for (const case_answer& c : request) {
        const std::optional<byte_string> expected = reference_case_answers(c);
        const auto it = theirs.find(c.key);
        test_outcome what = test_outcome::passed;
        std::array<field_result, 2> fields{};
        if (!expected) {
            // A group the format has no PRF for: the response cannot be right, and nothing is
            // compared.
            std::printf("%s: no PRF of the reference for its group\n", case_text(c).c_str());
            what = test_outcome::wrong;
        } else if (it == theirs.end()) {
            std::printf("%s: missing in the response\n", case_text(c).c_str());
            what = test_outcome::missing;
        } else {
            constexpr std::size_t master_len = 48;
            for (std::size_t k = 0; k < 2; ++k) {
                const bool block = k == 1;
                const byte_span want{expected->data() + (block ? master_len : 0),
                                     block ? expected->size() - master_len : master_len};
                const std::vector<unsigned char>& got =
                    block ? it->second->key_block : it->second->master_secret;
                fields[k] = compare_bytes(want, {got.data(), got.size()});
                if (fields[k].state == field_state::right) {
                    continue;
                }
                what = test_outcome::wrong;
                std::string line = case_text(c) + ": " +
                                   field_line(block ? "key_block" : "master_secret", fields[k]);
                if (files.show_expected) {
                    line += ", expected " + lower_hex({want.data, want.data + want.len}) +
                            ", provided " + lower_hex(got);
                }
                std::printf("%s\n", line.c_str());
            }
        }
        (what == test_outcome::passed ? count.passed : count.failed) += 1;
        add_case(finder, c, what, fields);
    }
    const std::string name = "request file (" + printable(files.prompt) + ")";
    put_set_line(stdout, name, count);
    for (const std::string& line : failure_lines(name, finder)) {
        std::printf("%s\n", line.c_str());
    }
    print_pass_count(stdout, count);
    return count.failed == 0 ? 0 : 1;
}

// Whether the file is a request file by its name: NAME.req, as the tool's sets name them.
bool is_request_file(std::string_view path) {
    return path.size() > 4 && strcasecmp(path.substr(path.size() - 4).data(), ".req") == 0;
}

} // namespace

int run_explain(const explain_files& files) {
    if (names_same_file(files.prompt, files.response)) {
        std::fprintf(stderr, "Prompt and response are the same file: %s\n", files.response);
        return 1;
    }
    // The verdict never takes the place of a file the run reads.
    for (const auto& [path, what] : {std::pair{files.prompt, "prompt"},
                                     {files.response, "response"},
                                     {files.validation, "server's verdict"}}) {
        if (files.verdict != nullptr && path != nullptr &&
            (std::strcmp(files.verdict, path) == 0 || names_same_file(files.verdict, path))) {
            std::fprintf(stderr, "Verdict and %s are the same file: %s\n", what, files.verdict);
            return 1;
        }
    }
    if (is_request_file(files.prompt)) {
        return explain_request_file(files);
    }
    // The prompt is read twice, the response once between: never both documents at once, so
    // that the explanation holds little more than answering the prompt would.
    std::vector<set_shape> shapes;
    {
        json_document first;
        std::vector<acvp_vector_set> read;
        if (!read_prompt(files.prompt, first, read)) {
            return 1;
        }
        for (const acvp_vector_set& s : read) {
            shapes.push_back({s.vs_id, s.kind});
        }
    }
    test_answers answers;
    if (!read_response(files.response, shapes, answers)) {
        return 1;
    }
    json_document prompt;
    std::vector<acvp_vector_set> sets;
    answer_pairing pairing;
    if (!read_prompt(files.prompt, prompt, sets) ||
        !pair_response(files.response, sets, answers, pairing)) {
        return 1;
    }
    std::vector<server_set> server;
    if (files.validation != nullptr) {
        json_document doc;
        if (!read_json_file({files.validation}, doc)) {
            return 1;
        }
        try {
            server = read_server_verdicts(doc.dom);
        } catch (const acvp_error& e) {
            report_json_error(files.validation, e);
            return 1;
        }
        for (const server_set& s : server) {
            if (std::none_of(sets.begin(), sets.end(),
                             [&](const acvp_vector_set& v) { return v.vs_id == s.vs_id; })) {
                std::fprintf(stderr, "%s: a verdict on vsId %lld, no vector set of the prompt\n",
                             files.validation, static_cast<long long>(s.vs_id));
                return 1;
            }
        }
    }
    // The verdict on standard output stays one JSON text: the lines go to standard error.
    std::FILE* out =
        files.verdict != nullptr && std::strcmp(files.verdict, "-") == 0 ? stderr : stdout;
    const explanation e{
        answers, pairing, out, printable(files.prompt), sets.size() > 1, files.show_expected};
    pass_count total;
    std::vector<set_verdict> verdicts(sets.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        total += explain_set(e, sets[i], k, verdicts[i]);
    }
    bool agree = true;
    if (files.validation != nullptr) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const auto s = std::find_if(server.begin(), server.end(), [&](const server_set& v) {
                return v.vs_id == sets[i].vs_id;
            });
            agree = compare_server(out, set_label(sets[i], e.place, e.several), sets[i],
                                   verdicts[i], s == server.end() ? nullptr : &*s) &&
                    agree;
        }
    }
    print_pass_count(out, total);
    if (files.verdict != nullptr) {
        // A file of one vector set gets one verdict object, as the server writes it.
        const std::string text = verdict_text(verdicts, sets.size() == 1, files.show_expected);
        if (!write_whole(files.verdict,
                         [&](std::FILE* s) { std::fwrite(text.data(), 1, text.size(), s); })) {
            return 1;
        }
    }
    return total.failed == 0 && agree ? 0 : 1;
}

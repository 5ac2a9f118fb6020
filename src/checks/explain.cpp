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
#include <tuple>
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

// The prompt's set of that vsId, or null.
const acvp_vector_set* set_with_id(const std::vector<acvp_vector_set>& sets, std::int64_t vs_id) {
    const auto s = std::find_if(sets.begin(), sets.end(),
                                [&](const acvp_vector_set& v) { return v.vs_id == vs_id; });
    return s == sets.end() ? nullptr : &*s;
}

// A prompt test's answer, compared as the response streamed past: where the response holds it,
// and where its fields begin among the faulty ones when one is not right.
struct streamed_answer {
    inline static constexpr std::uint32_t unanswered = UINT32_MAX;
    inline static constexpr std::uint32_t all_right = UINT32_MAX;
    std::uint32_t set = unanswered; // the response's set (its place in the file) and group
    std::uint32_t group = 0;
    std::uint32_t faults = all_right;
};

// The response, compared with the reference test by test as it is read, so that it is never
// held: of each test only how it came out stays, and the values of the tests not right.
class streamed_response final : public test_sink {
public:
    streamed_response(const std::vector<acvp_vector_set>& sets, const prompt_tests& tests)
        : sets_(sets), tests_(tests), answers_(tests.total()) {}

    bool takes_test(const streamed_place& at) override {
        // A set whose vsId comes after its tests is read whole, and its tests compared then.
        if (at.vs_id) {
            streamed_.insert(at.set);
        }
        return at.vs_id.has_value();
    }
    void take_test(const json_value& test, const streamed_place& at) override {
        answer_test(test, at, *at.vs_id);
    }

    // The test's answer: its tcId and outputs checked and compared. Its fault, the first, is
    // kept until the file's shape is checked up to its place (fault_at).
    void answer_test(const json_value& t, const streamed_place& at, std::int64_t vs_id) {
        const acvp_vector_set* set = set_with_id(sets_, vs_id);
        if (fault_ || set == nullptr) {
            return; // the set's own fault is said first
        }
        try {
            const std::int64_t tc_id = integer_field(t, "tcId", "");
            const std::size_t k = tests_.lookup(vs_id, tc_id);
            if (k == prompt_tests::none ? !unasked_.emplace(vs_id, tc_id).second
                                        : answers_[k].set != streamed_answer::unanswered) {
                throw duplicate_test();
            }
            const std::span<const char* const> names = set->kind->outputs;
            require_strings(t, names);
            if (k == prompt_tests::none) {
                // The first in the file, whether its set streamed past or was read whole.
                if (!first_unasked_ || before(at, first_unasked_->first)) {
                    first_unasked_.emplace(at, std::pair{vs_id, tc_id});
                }
                return;
            }
            compare(t, k, names);
            answers_[k].set = static_cast<std::uint32_t>(at.set);
            answers_[k].group = static_cast<std::uint32_t>(at.group);
        } catch (acvp_error& e) {
            fault_.emplace(at, std::move(e));
        }
    }

    // Whether the tests of the file's set at `set` were compared as they streamed past.
    bool streamed(std::size_t set) const { return streamed_.count(set) != 0; }
    // Throws the fault of the test at `at`, where it has one.
    void fault_at(const streamed_place& at) const {
        if (fault_ && fault_->first.set == at.set && fault_->first.group == at.group &&
            fault_->first.test == at.test) {
            throw fault_->second;
        }
    }
    // The vsId and tcId of the first answer in the file that is no test of the prompt.
    std::optional<std::pair<std::int64_t, std::int64_t>> first_unasked() const {
        return first_unasked_ ? std::optional(first_unasked_->second) : std::nullopt;
    }

    // What the prompt test at `k` came to; its fields in `fields` (as many as its outputs).
    test_outcome outcome(std::size_t k, std::span<field_result> fields) const {
        const streamed_answer& a = answers_[k];
        if (a.set == streamed_answer::unanswered) {
            return test_outcome::missing;
        }
        if (tests_.misplaced(k, tg_id_of(a))) {
            return test_outcome::misplaced;
        }
        const prompt_tests::place& at = tests_.place_at(k);
        const acvp_group& group = sets_[at.set].groups[at.group];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i] = a.faults == streamed_answer::all_right ? right_field(group.output_lens[i])
                                                               : faulty_[a.faults + i].field;
        }
        return a.faults == streamed_answer::all_right ? test_outcome::passed : test_outcome::wrong;
    }
    // The tgId under which the response holds the answer to the prompt test at `k`.
    std::int64_t response_tg_id(std::size_t k) const { return tg_id_of(answers_[k]); }
    // The value the response gives for output `i` of the prompt test at `k`, which is not right.
    const given_value& given(std::size_t k, std::size_t i) const {
        return faulty_[answers_[k].faults + i].value;
    }
    const given_values& values() const { return given_; }

    // The tgId of each of the response's groups, by the place of its set and its own.
    std::map<std::pair<std::size_t, std::size_t>, std::int64_t> group_tg_ids;

private:
    static bool before(const streamed_place& a, const streamed_place& b) {
        return std::tie(a.set, a.group, a.test) < std::tie(b.set, b.group, b.test);
    }
    std::int64_t tg_id_of(const streamed_answer& a) const {
        return group_tg_ids.at({a.set, a.group});
    }

    // The test's outputs beside the reference's answers; the values of a test not right kept.
    void compare(const json_value& t, std::size_t k, std::span<const char* const> names) {
        const prompt_tests::place& at = tests_.place_at(k);
        const acvp_vector_set& set = sets_[at.set];
        const acvp_group& group = set.groups[at.group];
        const byte_string expected = reference_answers(set, group, at.test);
        const std::size_t mark = given_.pool.size();
        std::array<faulty_field, finder_max_fields> fields{};
        bool right = true;
        const unsigned char* want = expected.data();
        for (std::size_t i = 0; i < names.size(); ++i) {
            fields[i].value = given_.take(member(t, names[i]));
            fields[i].field = compare_given({want, group.output_lens[i]}, given_, fields[i].value);
            want += group.output_lens[i];
            right = right && fields[i].field.state == field_state::right;
        }
        if (right) {
            given_.pool.resize(mark);
            return;
        }
        answers_[k].faults = static_cast<std::uint32_t>(faulty_.size());
        faulty_.insert(faulty_.end(), fields.begin(), fields.begin() + names.size());
    }

    struct faulty_field {
        field_result field;
        given_value value;
    };

    const std::vector<acvp_vector_set>& sets_;
    const prompt_tests& tests_;
    std::vector<streamed_answer> answers_; // by the prompt test's place
    std::vector<faulty_field> faulty_;     // the fields of the tests not right, test by test
    given_values given_;                   // their values
    std::set<std::size_t> streamed_;
    std::set<std::pair<std::int64_t, std::int64_t>> unasked_; // answers to no test of the prompt
    std::optional<std::pair<streamed_place, std::pair<std::int64_t, std::int64_t>>> first_unasked_;
    std::optional<std::pair<streamed_place, acvp_error>> fault_;
};

// The response read and compared as it streams, each set of it one of the prompt's and of its
// kind, every set of the prompt answered, every answer one of the prompt's tests. False after
// saying what is wrong.
bool read_response(const char* path, const std::vector<acvp_vector_set>& sets,
                   streamed_response& response) {
    json_document rest; // the file but the tests compared as they came
    if (!read_json_file_streaming(path, rest, response)) {
        return false;
    }
    std::set<std::int64_t> answered; // the vsIds the response holds
    try {
        for (const located_set& located : find_vector_sets(rest.dom)) {
            const json_value& object = *located.object;
            const std::int64_t vs_id = integer_field(object, "vsId", located.pointer);
            answered.insert(vs_id);
            const acvp_vector_set* set = set_with_id(sets, vs_id);
            if (set == nullptr) {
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
        walk_tests(rest.dom, [&](const located_set& set, std::int64_t vs_id, std::size_t g,
                                 std::int64_t tg_id, const json_value& tests, std::size_t j) {
            response.group_tg_ids[{set.index, g}] = tg_id;
            const streamed_place at{set.index, g, j, vs_id};
            response.fault_at(at);
            const json_value& t = object_at(tests, j);
            if (!response.streamed(set.index)) {
                response.answer_test(t, at, vs_id);
                response.fault_at(at);
            }
        });
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
    for (const acvp_vector_set& s : sets) {
        if (answered.count(s.vs_id) == 0) {
            std::fprintf(stderr, "%s: no answer to vsId %lld of the prompt\n", path,
                         static_cast<long long>(s.vs_id));
            return false;
        }
    }
    if (const auto unasked = response.first_unasked()) {
        std::fprintf(stderr, "%s: vsId %lld tcId %lld is no test of the prompt\n", path,
                     static_cast<long long>(unasked->first),
                     static_cast<long long>(unasked->second));
        return false;
    }
    return true;
}

// What explaining a file's sets holds: the response as compared, where the lines go and how
// they name each set.
struct explanation {
    const streamed_response& response;
    std::FILE* out;
    std::string place; // the prompt's name, for the sets' names
    bool several;
    bool show_expected;
};

// One set: its test lines, its set line and the finder's lines; the count of its tests, and its
// verdict in `verdict` where there is one. `k` is the place of its first test among all the
// prompt's.
pass_count explain_set(const explanation& e, const acvp_vector_set& set, std::size_t& k,
                       set_verdict* verdict) {
    pass_count count;
    finder_set finder = finder_set_of(set);
    std::size_t tests = 0;
    for (const acvp_group& group : set.groups) {
        tests += group.tests.size();
    }
    // Sized once: a set's rows are most of what the explanation holds.
    finder.tests.reserve(tests);
    if (verdict != nullptr) {
        verdict->vs_id = set.vs_id;
        verdict->tests.reserve(tests);
    }
    const std::span<const char* const> names = set.kind->outputs;
    for (std::size_t g = 0; g < set.groups.size(); ++g) {
        const acvp_group& group = set.groups[g];
        for (std::size_t j = 0; j < group.tests.size(); ++j, ++k) {
            const std::string test = test_name(set.vs_id, group.tg_id, group.tests[j].tc_id);
            test_verdict unheld; // where no verdict is held: this test's alone
            test_verdict& v = verdict != nullptr ? verdict->tests.emplace_back() : unheld;
            v.tg_id = group.tg_id;
            v.tc_id = group.tests[j].tc_id;
            std::array<field_result, finder_max_fields> fields{};
            const std::span<field_result> mine(fields.data(), names.size());
            const test_outcome what = e.response.outcome(k, mine);
            if (what == test_outcome::missing) {
                std::fprintf(e.out, "%s: missing in the response\n", test.c_str());
                fail_test(v, "not present in the answers", "missing");
            } else if (what == test_outcome::misplaced) {
                const std::string where = "misplaced: the response holds it under tgId " +
                                          std::to_string(e.response.response_tg_id(k));
                std::fprintf(e.out, "%s: %s\n", test.c_str(), where.c_str());
                fail_test(v, where);
            } else if (what == test_outcome::wrong) {
                // Answered again for the few tests that are not right: their lines show it.
                const byte_string expected = reference_answers(set, group, j);
                std::vector<byte_span> want(names.size());
                const unsigned char* at = expected.data();
                for (std::size_t i = 0; i < names.size(); ++i) {
                    want[i] = {at, group.output_lens[i]};
                    at += group.output_lens[i];
                    if (mine[i].state == field_state::right) {
                        continue;
                    }
                    std::string line = test + ": " + field_line(names[i], mine[i]);
                    const given_value& given = e.response.given(k, i);
                    if (e.show_expected) {
                        line += ", expected " + hex_of(want[i].data, want[i].len);
                        if (given.what != given_value::form::absent) {
                            line +=
                                ", provided " + printable(e.response.values().upper_text(given));
                        }
                    }
                    std::fprintf(e.out, "%s\n", line.c_str());
                }
                judge_fields(v, names, mine, "the TestCase", [&](std::size_t i) {
                    return std::pair{hex_of(want[i].data, want[i].len),
                                     e.response.values().upper_text(e.response.given(k, i))};
                });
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
    // The prompt is held, the response compared with it as it streams past: the explanation
    // holds little more than answering the prompt would.
    json_document prompt;
    std::vector<acvp_vector_set> sets;
    if (!read_prompt(files.prompt, prompt, sets)) {
        return 1;
    }
    const prompt_tests tests(sets);
    streamed_response response(sets, tests);
    if (!read_response(files.response, sets, response)) {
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
            if (set_with_id(sets, s.vs_id) == nullptr) {
                std::fprintf(stderr, "%s: a verdict on vsId %lld, no vector set of the prompt\n",
                             files.validation, static_cast<long long>(s.vs_id));
                return 1;
            }
        }
    }
    // The verdict on standard output stays one JSON text: the lines go to standard error.
    std::FILE* out =
        files.verdict != nullptr && std::strcmp(files.verdict, "-") == 0 ? stderr : stdout;
    const explanation e{response, out, printable(files.prompt), sets.size() > 1,
                        files.show_expected};
    pass_count total;
    // Each test's verdict is held only where a verdict is written or compared.
    const bool judged = files.verdict != nullptr || files.validation != nullptr;
    std::vector<set_verdict> verdicts(judged ? sets.size() : 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        total += explain_set(e, sets[i], k, judged ? &verdicts[i] : nullptr);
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

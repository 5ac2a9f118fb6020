#include "acvp/acvp_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "acvp/answers.h"
#include "acvp/expected_results.h"
#include "acvp/vector_set_kind.h"
#include "acvpjson/json_file.h"
#include "output/response_file.h"
#include "textutil/named_text.h"

namespace {

// Every vector set of the request, each checked whole before the first is derived.
bool read_request(const char* req_path, const json_value& request,
                  std::vector<located_set>& located, std::vector<acvp_vector_set>& sets) {
    try {
        located = find_vector_sets(request);
        for (const located_set& set : located) {
            sets.push_back(read_vector_set(set));
        }
        return true;
    } catch (const acvp_error& e) {
        report_json_error(req_path, e);
        return false;
    }
}

output_names outputs_of(const std::vector<acvp_vector_set>& sets) {
    output_names names;
    for (const acvp_vector_set& set : sets) {
        names.emplace(set.vs_id, set.kind->outputs);
    }
    return names;
}

// Answers every vector set: false at the first test the library refuses, or, for a check, once
// every other test is answered too (each refused test then fails on its own).
bool answer_sets(const fips_run& run, const char* req_path, std::vector<acvp_vector_set>& sets,
                 bool check) {
    bool all = true;
    for (acvp_vector_set& set : sets) {
        all = answer_vector_set(run, set, req_path, check) && all;
        if (!all && !check) {
            return false;
        }
    }
    return all || check;
}

// The expected results, read whole before anything is written.
bool read_expected(const named_text& source, const output_names& outputs, json_document& json,
                   test_answers& answers) {
    if (!read_json_file(source, json)) {
        return false;
    }
    try {
        answers = read_test_answers(json.dom, outputs);
        return true;
    } catch (const acvp_error& e) {
        report_json_error(source.name, e);
        return false;
    }
}

// Where the response goes: "-" is standard output itself.
struct response_place {
    const char* path;
    bool dash;
    // Whether the response would be written into the file at `other`.
    bool is(const char* other) const {
        return dash ? names_open_file(other, STDOUT_FILENO) : names_same_file(other, path);
    }
};

// A request answered, and the expected results it is to be compared with.
struct answered_request {
    json_document request; // what the response carries of it
    std::vector<located_set> located;
    std::vector<acvp_vector_set> sets;
    output_names outputs;
    json_document expected;
    test_answers expected_answers;
};

// Writes the response, each test's answers from `answer_of`; `on_stdout` tells whether it went
// to standard output's file. A test refused on the way leaves no response.
bool write_response(const char* req_path, const char* rsp_path, const char* expected_path,
                    const answered_request& a, const answer_source& answer_of, bool& on_stdout) {
    const response_place place{rsp_path, std::strcmp(rsp_path, "-") == 0};
    if (place.is(req_path)) {
        std::fprintf(stderr, "Request and response are the same file: %s\n", rsp_path);
        return false;
    }
    // A slip between two similar names must not put the module's answers in the reference's place.
    if (expected_path != nullptr && place.is(expected_path)) {
        std::fprintf(stderr, "Response and expected results are the same file: %s\n", rsp_path);
        return false;
    }
    response_file rsp;
    bool answered = false;
    const bool staged = stage_whole(
        rsp_path,
        [&](std::FILE* stream) {
            answered = put_response(a.request, a.located, a.sets, answer_of, stream);
        },
        rsp);
    on_stdout = rsp.on_stdout;
    return staged && answered && name_whole(rsp_path, rsp);
}

// How far a request got; every stage short of `answered` has reported its fault.
enum class request_stage { request_refused, expected_refused, not_answered, answered };

// Reads and checks the request and the expected results (when given) whole, then answers every
// vector set.
request_stage answer_request(const fips_run& run, const named_text& req, const named_text& expected,
                             answered_request& a, bool check = false, bool answer = true) {
    if (!read_json_file(req, a.request) ||
        !read_request(req.name, a.request.dom, a.located, a.sets)) {
        return request_stage::request_refused;
    }
    a.outputs = outputs_of(a.sets);
    if (expected.name != nullptr &&
        !read_expected(expected, a.outputs, a.expected, a.expected_answers)) {
        return request_stage::expected_refused;
    }
    if (!answer) {
        return request_stage::answered;
    }
    return answer_sets(run, req.name, a.sets, check) ? request_stage::answered
                                                     : request_stage::not_answered;
}

pass_count compare_answers(const answered_request& a, std::FILE* out,
                           std::vector<set_verdict>* verdicts = nullptr,
                           bool module_check = false) {
    return compare_with_expected(a.sets, a.expected_answers, out, verdicts, module_check);
}

// The verdict goes to a file of its own: never the request, the expected results or the response.
bool verdict_has_a_place(const char* path, const char* req_path, const char* rsp_path,
                         const char* expected_path) {
    const response_place place{path, std::strcmp(path, "-") == 0};
    // A response on standard output meets a verdict there or in standard output's file; one in a
    // file meets a verdict of its name, or of its file through a link.
    const bool meets_response = std::strcmp(rsp_path, "-") == 0
                                    ? place.dash || names_open_file(path, STDOUT_FILENO)
                                    : std::strcmp(path, rsp_path) == 0 || place.is(rsp_path);
    const char* clash = place.is(req_path)                                    ? "request"
                        : expected_path != nullptr && place.is(expected_path) ? "expected results"
                        : meets_response                                      ? "response"
                                                                              : nullptr;
    if (clash != nullptr) {
        std::fprintf(stderr, "Verdict and %s are the same file: %s\n", clash, path);
        return false;
    }
    return true;
}

void report_no_memory(const char* req_path) {
    std::fprintf(stderr, "%s: not enough memory for its answers\n", req_path);
}

} // namespace

int run_acvp(const fips_run& run, const char* req_path, const char* rsp_path,
             const char* expected_path, const verdict_choice& verdict) {
    try {
        if (verdict.path != nullptr &&
            !verdict_has_a_place(verdict.path, req_path, rsp_path, expected_path)) {
            return 1;
        }
        answered_request a;
        bool on_stdout = false;
        // A response to a file, compared with nothing, has each test answered as it is written:
        // no answers are held beside the request, and a refused test leaves no response. On
        // standard output, which cannot be taken back, every test is answered first.
        const bool as_written = expected_path == nullptr && std::strcmp(rsp_path, "-") != 0;
        if (answer_request(run, {req_path}, {expected_path}, a, false, !as_written) !=
                request_stage::answered ||
            !write_response(req_path, rsp_path, expected_path, a,
                            as_written ? derived_answers(run, req_path) : held_answers(),
                            on_stdout)) {
            return 1;
        }
        if (expected_path == nullptr) {
            return 0;
        }
        // The response, or the verdict, stays one JSON text on standard output.
        const bool verdict_on_stdout =
            verdict.path != nullptr && std::strcmp(verdict.path, "-") == 0;
        std::FILE* out = on_stdout || verdict_on_stdout ? stderr : stdout;
        std::vector<set_verdict> verdicts;
        const pass_count count = compare_answers(a, out, &verdicts);
        print_pass_count(out, count);
        print_outside_count(out, count);
        if (verdict.path != nullptr) {
            // A file of one vector set gets one verdict object, as the server writes it.
            const std::string text =
                verdict_text(verdicts, a.sets.size() == 1, verdict.show_expected);
            const auto put = [&](std::FILE* s) { std::fwrite(text.data(), 1, text.size(), s); };
            if (!write_whole(verdict.path, put)) {
                return 1;
            }
        }
        return count.failed == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        report_no_memory(req_path);
        return 1;
    }
}

namespace {

// Every test of the expected results fails when the request cannot be answered; one failure
// when they cannot be read either.
pass_count all_expected_fail(const named_text& source) {
    json_document expected;
    if (!read_json_file(source, expected)) {
        return {0, 1};
    }
    try {
        return {0, static_cast<int>(read_test_answers(expected.dom, {}).size())};
    } catch (const acvp_error& e) {
        report_json_error(source.name, e);
        return {0, 1};
    }
}

std::string kinds_of(const std::vector<acvp_vector_set>& sets) {
    std::string kinds;
    for (const acvp_vector_set& set : sets) {
        kinds += kinds.empty() ? "" : ", ";
        kinds += kind_text(*set.kind);
    }
    return kinds;
}

} // namespace

acvp_check check_acvp(const fips_run& run, const named_text& req, const named_text& expected,
                      std::FILE* out) {
    acvp_check check;
    try {
        answered_request a;
        const request_stage stage = answer_request(run, req, expected, a, true);
        if (stage != request_stage::request_refused) {
            check.kinds = kinds_of(a.sets);
        }
        switch (stage) {
        case request_stage::request_refused:
            check.count = all_expected_fail(expected);
            break;
        case request_stage::expected_refused:
            check.count = {0, 1};
            break;
        case request_stage::not_answered:
            check.count = {0, static_cast<int>(a.expected_answers.size())};
            break;
        case request_stage::answered:
            for (const acvp_vector_set& set : a.sets) {
                for (const refusal_cause& c : set.refusals) {
                    const auto same =
                        std::find_if(check.refusals.begin(), check.refusals.end(),
                                     [&](const refusal_cause& r) { return r.label == c.label; });
                    if (same == check.refusals.end()) {
                        check.refusals.push_back(c);
                    } else {
                        same->tests += c.tests;
                    }
                }
            }
            check.count = compare_answers(a, out, &check.verdicts, true);
            check.one_set = a.sets.size() == 1;
            check.checked = true;
            break;
        }
        return check;
    } catch (const std::bad_alloc&) {
        report_no_memory(req.name);
        check.count = {0, 1};
        return check;
    }
}

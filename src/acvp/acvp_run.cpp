/*
 * Takes one request from parsed JSON to a published response. Reading fills an answered_request in
 * stages (document, places of the sets, checked sets), and the later steps work on that one
 * object. Answers are either derived beforehand into the sets or produced by the answer source
 * while the response is being written. Failures come back as false with a message on standard
 * error, and run_acvp turns them into its exit status.
 */
#include "acvp/acvp_run.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "acvpjson/json_file.h"
#include "output/response_file.h"
#include "textutil/pass_count.h"

bool read_request(const named_text& req, answered_request& a) {
    if (!read_json_file(req, a.request)) {
        return false;
    }
    try {
        a.located = find_vector_sets(a.request.dom);
        for (const located_set& set : a.located) {
            // Pushed in the order of `located`, so sets[i] belongs to located[i]; put_response is
            // given both lists. If a later set throws, the earlier ones stay in `a`.
            a.sets.push_back(read_vector_set(a.request, set));
        }
        return true;
    } catch (const acvp_error& e) {
        report_json_error(req.name, e);
        return false;
    }
}

bool answer_sets(const fips_run& run, const char* req_path, answered_request& a, bool every_test) {
    bool all = true;
    for (acvp_vector_set& set : a.sets) {
        // The call stands left of `&&` so that it still runs once `all` is false: with
        // `every_test`, a refusal in set 1 must not skip set 2.
        all = answer_vector_set(run, set, req_path, every_test) && all;
        if (!all && !every_test) {
            return false;
        }
    }
    return all || every_test;
}

bool writes_into(const char* rsp_path, const char* other) {
    // Standard output has no path to compare, so its open descriptor is checked instead; this
    // catches a shell redirection onto `other`.
    return std::strcmp(rsp_path, "-") == 0 ? names_open_file(other, STDOUT_FILENO)
                                           : names_same_file(other, rsp_path);
}

bool write_response(const char* req_path, const char* rsp_path, const char* keep,
                    const answered_request& a, const answer_source& answer_of, bool& on_stdout) {
    if (writes_into(rsp_path, req_path)) {
        std::fprintf(stderr, "Request and response are the same file: %s\n", rsp_path);
        return false;
    }
    // A slip between two similar names must not put the module's answers in the reference's place.
    if (keep != nullptr && writes_into(rsp_path, keep)) {
        std::fprintf(stderr, "Response and expected results are the same file: %s\n", rsp_path);
        return false;
    }
    response_file rsp;
    bool answered = false;
    const bool staged = stage_whole(
        rsp_path,
        [&](std::FILE* stream) {
            // Kept outside the callback, which returns nothing; it stays false if the callback
            // never runs.
            answered = put_response(a.request, a.located, a.sets, answer_of, stream);
        },
        rsp);
    on_stdout = rsp.on_stdout;
    // The order matters: name_whole is reached only after staging and every answer succeeded.
    return staged && answered && name_whole(rsp_path, rsp);
}

void report_no_memory(const char* req_path) {
    std::fprintf(stderr, "%s: not enough memory for its answers\n", req_path);
}

int run_acvp(const fips_run& run, const char* req_path, const char* rsp_path) {
    try {
        answered_request a;
        if (!read_request({req_path}, a)) {
            return 1;
        }
        // A response to a file has each test answered as it is written: no answers are held
        // beside the request, and a refused test leaves no response. On standard output, which
        // cannot be taken back, every test is answered first.
        const bool to_stdout = std::strcmp(rsp_path, "-") == 0;
        if (to_stdout && !answer_sets(run, req_path, a, false)) {
            return 1;
        }
        bool on_stdout = false;
        if (!write_response(req_path, rsp_path, nullptr, a,
                            to_stdout ? held_answers() : derived_answers(run, req_path),
                            on_stdout)) {
            return 1;
        }
        const outside_count c = count_outside(run, a.sets);
        print_answered_outside(stderr, rsp_path, c.tests, c.outside, "test");
        return 0;
    } catch (const std::bad_alloc&) {
        report_no_memory(req_path);
        return 1;
    }
}

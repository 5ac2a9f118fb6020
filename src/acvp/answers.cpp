/*
 * Derives the answers to vector sets and writes them out as a response. answer_vector_set fills
 * each group's answer buffer in advance, while derived_answers makes one test's answer when asked;
 * both go through answer_test_at, which hands the test to its kind's own derivation. put_response
 * knows neither way: it takes an answer_source and gets a pointer to a test's bytes, or null for a
 * refusal. A test's outputs lie end to end in those bytes, and the group's output_lens says where
 * each one stops.
 */
#include "acvp/answers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "acvp/vector_set_kind.h"
#include "acvpjson/json_writer.h"
#include "textutil/memory_stream.h"
#include "textutil/value_output.h"

namespace {

// The set's answers, each from `answer_of`; false, the rest unwritten, at a test it refuses.
bool put_answers(json_writer& w, const acvp_vector_set& set, const answer_source& answer_of) {
    const prompt_kind& kind = *set.kind;
    w.start_object();
    w.key("vsId");
    w.integer(set.vs_id);
    // The request's own strings, which name the kind exactly.
    w.key("algorithm");
    w.text(kind.algorithm);
    w.key("mode");
    w.text(kind.mode);
    w.key("revision");
    w.text(kind.revision);
    // A flag that is present but false is still written, as false; only a request without the flag
    // gets no isSample key.
    if (set.is_sample) {
        w.key("isSample");
        w.boolean(*set.is_sample);
    }
    w.key("testGroups");
    w.start_array();
    for (const acvp_group& group : set.groups) {
        w.start_object();
        w.key("tgId");
        w.integer(group.tg_id);
        w.key("tests");
        w.start_array();
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            const unsigned char* out = answer_of(set, group, j);
            // Asked before the test's object is opened, but the arrays and objects around it stay
            // open on a refusal. What the stream then holds is not whole JSON, so a caller must
            // not use it after false.
            if (out == nullptr) {
                return false;
            }
            w.start_object();
            w.key("tcId");
            w.integer(group.tests[j].tc_id);
            // The outputs share one buffer in the order of kind.outputs. With lengths 48 and 40,
            // the first is read at offset 0 and the second at 48, so output_lens needs an entry
            // for each output.
            for (std::size_t i = 0; i < kind.outputs.size(); ++i) {
                w.key(kind.outputs[i]);
                w.hex(out, group.output_lens[i]);
                out += group.output_lens[i];
            }
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return true;
}

} // namespace

std::string refusal_of(const char* what) {
    return std::string("the library's ") + what + " refused the derivation";
}

// The ids stay on a single line ended by a newline. answer_vector_set cuts a test's report at its
// first newline, and two tests can share a cause only if what follows holds no ids.
void report_refused(const test_place& at, const char* what) {
    std::fprintf(at.log, "%s: vsId %lld tgId %lld tcId %lld: %s\n", at.file,
                 static_cast<long long>(at.vs_id), static_cast<long long>(at.tg_id),
                 static_cast<long long>(at.tc_id), refusal_of(what).c_str());
}

namespace {

// What a set's line calls a cause: its explanation (the last line that is not the library's own,
// an ERROR line or what "The library's ..." refused), from a small letter up to its first aside,
// or the refusal itself where there is none.
std::string label_of(std::string_view reasons, const std::string& refusal) {
    std::string_view last;
    while (!reasons.empty()) {
        // find gives npos for a last line without a newline, so both this end and the prefix
        // removed below are held to the size of what is left.
        const std::size_t end = std::min(reasons.find('\n'), reasons.size());
        if (const std::string_view line = reasons.substr(0, end);
            !line.starts_with("ERROR:") && !line.starts_with("The library's ")) {
            last = line;
        }
        reasons.remove_prefix(std::min(end + 1, reasons.size()));
    }
    if (last.empty()) {
        return refusal;
    }
    // For the line "Key too short (needs 112 bits); see above" the nearer aside is " (", which
    // gives "key too short". With neither mark, both searches give npos and the whole line is
    // kept.
    std::string label(last.substr(0, std::min(last.find(" ("), last.find("; "))));
    label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
    return label;
}

// Each cause's reasons, written once: the first refused test's line and reasons, then how many
// more tests the cause refused.
void report_causes(const acvp_vector_set& set, const std::vector<std::string>& first_lines,
                   const char* req_path) {
    // first_lines runs parallel to set.refusals: entry i of each belongs to the same cause. A
    // cause with 3 tests prints its first one in full and then "2 more tests".
    for (std::size_t i = 0; i < set.refusals.size(); ++i) {
        const refusal_cause& c = set.refusals[i];
        std::fputs(first_lines[i].c_str(), stderr);
        std::fputs(c.reasons.c_str(), stderr);
        if (c.tests > 1) {
            std::fprintf(stderr, "%s: vsId %lld: %d more tests refused for the same reasons\n",
                         req_path, static_cast<long long>(set.vs_id), c.tests - 1);
        }
    }
}

} // namespace

bool answer_vector_set(const fips_run& run, acvp_vector_set& set, const char* req_path,
                       bool every_test) {
    bool all = true;
    // A check gathers each refusal's line and reasons, to write them once a cause.
    std::optional<memory_stream> log;
    if (every_test) {
        log.emplace();
    }
    std::vector<std::string> first_lines;
    const acvp_kind& kind = answering(*set.kind);
    // set.refusals has to be empty when this loop starts, since first_lines starts empty and the
    // two are later read by the same index. Without every_test, the first refusal returns from
    // inside the loop, leaving later groups unsized and recording no cause.
    for (acvp_group& group : set.groups) {
        group.answers.resize(group.tests.size() * group.answer_len());
        group.refused.assign(group.tests.size(), false);
        group.unapproved.assign(group.tests.size(), false);
        group.outside = kind.answered_outside != nullptr && kind.answered_outside(run, group);
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            // Every test has a fixed slot of answer_len bytes, so a refused test leaves a gap and
            // does not shift the answers after it.
            unsigned char* out = group.answers.data() + j * group.answer_len();
            // Where this test's words begin, without flushing the stream for every test.
            const long from = log ? std::ftell(log->get()) : 0;
            // Starts as approved, so a derivation that sets no indicator counts as approved. It is
            // read only for a test that was answered.
            approval indicated = approval::approved;
            if (answer_test_at(run, set, group, j, out,
                               {req_path, log ? log->get() : stderr, &indicated})) {
                group.unapproved[j] = indicated == approval::not_approved;
                continue;
            }
            group.refused[j] = true;
            all = false;
            if (!every_test) {
                return false;
            }
            const std::string_view said = log->text().substr(static_cast<std::size_t>(from));
            // Splits this test's report after its first newline into the line naming the test and
            // the reasons. Without a newline, npos + 1 wraps to 0: the line is then empty and the
            // whole text counts as reasons.
            const std::size_t line_end = std::min(said.find('\n') + 1, said.size());
            const std::string reasons(said.substr(line_end));
            // The reasons must match to the letter, and so must where the group is answered: the
            // same text from inside and from outside the module makes two causes.
            const auto cause =
                std::find_if(set.refusals.begin(), set.refusals.end(), [&](const refusal_cause& c) {
                    return c.reasons == reasons && c.outside == group.outside;
                });
            if (cause != set.refusals.end()) {
                ++cause->tests;
                continue;
            }
            // This push and the one to first_lines belong together; a cause added to one list
            // alone would pair every later cause with the wrong line.
            set.refusals.push_back(
                {label_of(reasons, refusal_of(kind.derivation)), reasons, 1, group.outside});
            first_lines.emplace_back(said.substr(0, line_end));
        }
    }
    report_causes(set, first_lines, req_path);
    return all;
}

bool answer_test_at(const fips_run& run, const acvp_vector_set& set, const acvp_group& group,
                    std::size_t index, unsigned char* out, const refusal_log& log) {
    // The ids travel with the values so that a refusal can be reported by name. `out` needs room
    // for the group's answer_len bytes.
    return answering(*set.kind).answer_test(
        run, group, group.values(index), out,
        {log.file, set.vs_id, group.tg_id, group.tests[index].tc_id, log.stream, log.said});
}

outside_count count_outside(const fips_run& run, std::span<const acvp_vector_set> sets) {
    outside_count c;
    for (const acvp_vector_set& set : sets) {
        const acvp_kind& kind = answering(*set.kind);
        for (const acvp_group& group : set.groups) {
            // The question is put once a group, so a group of 10 tests adds either 10 or 0 to the
            // outside count.
            const int n = static_cast<int>(group.tests.size());
            c.tests += n;
            c.outside +=
                kind.answered_outside != nullptr && kind.answered_outside(run, group) ? n : 0;
        }
    }
    return c;
}

answer_source held_answers() {
    return [](const acvp_vector_set& /*set*/, const acvp_group& group, std::size_t index) {
        return group.answer(index);
    };
}

answer_source derived_answers(const fips_run& run, const char* req_path) {
    // The buffer lives in the closure and is reused, so a returned pointer holds only until the
    // next call. `run` and `req_path` are captured without a copy and must outlive the source.
    return [&run, req_path, out = byte_string()](
               const acvp_vector_set& set, const acvp_group& group, std::size_t index) mutable {
        out.resize(group.answer_len());
        return answer_test_at(run, set, group, index, out.data(), {req_path, stderr}) ? out.data()
                                                                                      : nullptr;
    };
}

bool put_response(const json_document& request, const std::vector<located_set>& located,
                  const std::vector<acvp_vector_set>& sets, const answer_source& answer_of,
                  std::FILE* stream) {
    json_writer w(stream);
    // A bare vector set is the request's whole file.
    if (located.front().pointer.empty()) {
        if (!put_answers(w, sets.front(), answer_of)) {
            return false;
        }
    } else {
        w.start_array();
        std::size_t next = 0;
        for (std::size_t i = 0; i < request.dom.Size(); ++i) {
            // `located` must be in ascending index order, with `sets` parallel to it. If only
            // element 1 of three is located, elements 0 and 2 are copied and sets[0] is written
            // between them.
            if (next < located.size() && located[next].index == i) {
                if (!put_answers(w, sets[next++], answer_of)) {
                    return false;
                }
            } else {
                // An element the tool does not answer, as it was read.
                w.value(request.dom[static_cast<rapidjson::SizeType>(i)], &request);
            }
        }
        w.end_array();
    }
    w.finish();
    return true;
}

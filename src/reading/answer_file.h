// Known answers in the response format (NIST's answer file for a request, or a response the user
// trusts): each case's master secret and key block, known by its group and COUNT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "textutil/named_text.h"
#include "textutil/pass_count.h"

struct case_key {
    int tls_version = 0; // 10 or 12
    int sha_bits = 0;    // 1 for TLS 1.0/1.1, else the N of "SHA-N"
    int pms_bits = 0;
    int key_block_bits = 0;
    std::string count; // the COUNT line's value as it stands
    bool operator<(const case_key& o) const {
        return std::tie(tls_version, sha_bits, pms_bits, key_block_bits, count) <
               std::tie(o.tls_version, o.sha_bits, o.pms_bits, o.key_block_bits, o.count);
    }
};

struct case_answer {
    case_key key;
    std::string group; // the group's three header lines as they stand, for messages
    std::vector<unsigned char> master_secret;
    std::vector<unsigned char> key_block;
    // A request's case: its inputs, in input_keys' order.
    std::array<std::vector<unsigned char>, 5> inputs;
};

using case_answers = std::vector<case_answer>;

// A group as messages name it: its version, pre-master secret length and key block length
// header lines, in that order.
std::string group_text(const std::string (&headers)[3]);

// Reads and checks the whole answer file. On a fault prints "NAME:LINE: what" (or why it cannot
// be read) on standard error and returns false.
bool read_answer_file(const named_text& source, case_answers& answers);
// The same for a response, whose last case may have no results (where a run stopped at a case it
// could not derive): such a case is left out, as a response that lacks it.
bool read_response_cases(const named_text& source, case_answers& answers);
// The same for a request file, whose cases have inputs and no answers: each case's inputs, every
// one of them given, of hex. `quiet`: its faults are not said.
bool read_request_cases(const named_text& source, case_answers& cases, bool quiet = false);

// A comparison of a request's cases with known answers, made as each case is derived: it holds
// the answers and what differed, never the request's values or its trace.
struct case_difference {
    std::size_t answer; // the answer it concerns, or npos for a case that has none
    std::string name;   // for a case without an answer: its group and COUNT
    const char* what;
};

struct case_comparison {
    explicit case_comparison(const case_answers& known);
    const case_answers& theirs;
    std::map<case_key, std::size_t> index;
    std::vector<unsigned char> state;         // per answer: not met, passed, failed, refused
    std::set<case_key> unknown;               // cases met that have no answer
    std::vector<case_difference> differences; // in the order they were found
    // Per answer met once: the first byte of the master secret and of the key block that
    // differs, none where it is equal, and the lengths derived.
    std::vector<std::array<std::optional<std::size_t>, 2>> wrong_from;
    std::vector<std::array<std::size_t, 2>> derived_len;
    // Why the request file stopped before its end, where it did: its answers not met are then
    // not tried, not missing.
    std::string stopped;
    std::string refusal = "the library's TLS PRF refused the derivation"; // what refused a case
};

// Compares one derived case (known by its group's header lines and its key) with its answer.
// A case met a second time fails its answer.
void compare_case(case_comparison& c, const case_key& key, const std::string (&headers)[3],
                  std::span<const unsigned char> master_secret,
                  std::span<const unsigned char> key_block);
// A case whose derivation the library refused.
void refuse_case(case_comparison& c, const case_key& key, const std::string (&headers)[3]);
// A case just compared whose derivation the module's indicator marked not approved: it fails.
void mark_not_approved(case_comparison& c, const case_key& key);
// How many answers failed for that alone or beside a difference.
int not_approved_count(const case_comparison& c);
// The words of a failure of each kind, as the lines and reports give them.
std::string refused_words(const case_comparison& c);
std::string not_tried_words(const case_comparison& c);

// Whether an answer's case was answered outside the module under test; empty: none was.
using outside_case = std::function<bool(const case_key&)>;

// Writes a line to `out` for each case whose values differ (naming the first that differs), that
// was given twice, that has no answer, or whose answer was never met. Each answer counts once;
// a case without an answer counts as one failure more. Answers of cases answered outside the
// module are counted in `outside`; with `module_check` they are judged not at all (no line),
// else as every other.
pass_count report_comparison(const case_comparison& c, std::FILE* out,
                             const outside_case& outside = {}, bool module_check = false);

// Each answer's case as "GROUP COUNT = N", with what failed it (empty when it passed), in the
// answers' order, then each case that has no answer: the same tests and faults as the lines of
// report_comparison.
struct case_result {
    std::string name;
    std::string failure;
    bool outside = false; // answered outside the module, and so not judged
    bool refused = false; // its derivation was refused
};
std::vector<case_result> case_results(const case_comparison& c, const outside_case& outside = {});
// How many cases answered outside the module were refused there.
int refused_outside(const case_comparison& c, const outside_case& outside);

// An answer judged in a check of the module (one answered outside it is left out), as the
// finder sees it: its place among the answers, whether it failed, and how: its case met once and
// derived (with wrong_from's bytes), refused, not tried, missing or given twice.
enum class case_fate { derived, not_approved, refused, not_tried, missing, repeated };
struct case_finding {
    std::size_t answer;
    bool failed;
    case_fate fate;
};
std::vector<case_finding> case_findings(const case_comparison& c, const outside_case& outside);

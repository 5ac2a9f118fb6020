/*
 * Reads request and response files into lists of cases, then judges derived secrets against such a
 * list. Each line is made canonical and handed to one reader, which holds the current group's
 * header values and one open case; the next header, the next COUNT or the end of the file closes
 * that case and adds it to the list. A comparison is built from a finished list and keeps one
 * state per answer, at the answer's own index. Comparing or refusing a case sets that state, and
 * marking a case not approved has to follow its comparison, since it changes a pass and nothing
 * else. The reports, results and findings at the end read those states together with the recorded
 * differences.
 */
#include "reading/answer_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include "reading/request_lines.h"
#include "textutil/canonical_line.h"
#include "textutil/file_ptr.h"
#include "textutil/line_buffer.h"

namespace {

// Thrown by the reader at the first bad line and caught in read_cases, which puts the path in
// front, so the text here names neither file nor line.
struct answer_fault {
    long line;
    std::string what;
};

// The whole file is read before any case counts: the state between its lines.
class answer_reader {
public:
    // `unanswered`: a response's case without either result is left out, not refused.
    answer_reader(case_answers& answers, bool request, bool unanswered = false)
        : answers_(answers), request_(request), unanswered_(unanswered) {}

    // Expects a line that normalize_line has been through, since the keys are matched at its
    // start. Blank lines and comments return before anything is closed, so they may stand inside a
    // case.
    void take(long line_no, const char* line) {
        if (is_blank(line) || line[0] == '#') {
            return;
        }
        if (line[0] == '[') {
            close_case();
            take_header(line_no, line);
        } else if (has_key(line, count_key)) {
            // Closing comes first because open_case overwrites current_ and its flags; the other
            // way round the previous case would be lost.
            close_case();
            open_case(line_no, line);
        } else if (!request_ && has_key(line, master_secret_key)) {
            take_value(line_no, line, master_secret_key, current_.master_secret, has_master_);
        } else if (!request_ && has_key(line, key_block_key)) {
            take_value(line_no, line, key_block_key, current_.key_block, has_key_block_);
        } else if (const std::size_t input = input_of(line); input < std::size(input_keys)) {
            // A response's inputs are the request's echo: only a request's are read.
            if (request_) {
                take_value(line_no, line, input_keys[input], current_.inputs[input],
                           has_input_[input]);
            } else {
                // The echoed value is neither decoded nor compared; the line must still stand
                // inside a case.
                in_case(line_no, line);
            }
        } else {
            throw answer_fault{line_no, request_ ? "not a line of a request file"
                                                 : "not a line of a response file"};
        }
    }

    // Checks the open case and moves it into the answers. With no case open it does nothing, so it
    // can be called before the first case and again at the end of the file.
    void close_case() {
        if (!open_) {
            return;
        }
        open_ = false;
        const std::string count = std::string(count_key) + current_.key.count;
        // For a response the loop does not run at all. A request's case must have every input, and
        // the message names the first one absent in the order of input_keys.
        for (std::size_t i = 0; request_ && i < std::size(input_keys); ++i) {
            if (!has_input_[i]) {
                throw answer_fault{case_line_,
                                   count + " has no " + std::string(name_of(input_keys[i]))};
            }
        }
        // Applies when both results are absent. A case with just one of them goes on to the
        // refusal below, even where unanswered cases are allowed. A case left out here does not
        // enter keys_ either.
        if (!request_ && unanswered_ && !has_master_ && !has_key_block_) {
            return; // where a response stops at a case it could not derive
        }
        if (!request_ && (!has_master_ || !has_key_block_)) {
            throw answer_fault{case_line_, count + " has no " +
                                               std::string(name_of(!has_master_ ? master_secret_key
                                                                                : key_block_key))};
        }
        // The key holds the group's version, SHA and length values as well as the count, and keys_
        // spans the whole file. Two groups with the same header values therefore share their
        // counts: the same COUNT in both is refused. The insertion must precede the move below,
        // which takes the key away.
        if (!keys_.insert(current_.key).second) {
            throw answer_fault{case_line_, "a second " + count + " in its group"};
        }
        answers_.push_back(std::move(current_));
    }

private:
    // A key's or a canonical line's name: what stands before its " = ".
    static std::string_view name_of(std::string_view key) { return key.substr(0, key.find(' ')); }

    // The input the line gives, as its place in input_keys; past them for none.
    static std::size_t input_of(const char* line) {
        // A result equal to the number of keys means no input, so a caller must test it before
        // using it as an index.
        std::size_t i = 0;
        while (i < std::size(input_keys) && !has_key(line, input_keys[i])) {
            ++i;
        }
        return i;
    }

    // Changes the group's state for the cases that follow. A case already read is unaffected,
    // since open_case copied these values into it.
    void take_header(long line_no, const char* line) {
        const header_line h = read_header(line);
        if (h.found == match::no) {
            throw answer_fault{line_no, "not a group header"};
        }
        if (h.found == match::out_of_range) {
            throw answer_fault{line_no, "number out of range"};
        }
        switch (h.kind) {
        case header_kind::tls_1_0:
        case header_kind::tls_1_2:
            // As in a request, a version header begins a group whose lengths are 0 until their
            // headers come: a group may give one of them, or neither.
            tls_version_ = h.kind == header_kind::tls_1_0 ? 10 : 12;
            // This field comes from the header for TLS 1.2 and is fixed for the other kind: a 1.2
            // header with number 256 gives the key 12 and 256, a tls_1_0 header gives 10 and 1.
            sha_bits_ = h.kind == header_kind::tls_1_0 ? 1 : h.number;
            pms_bits_ = key_block_bits_ = 0;
            headers_[0] = text_of(line);
            // The length texts are cleared along with the numbers, or a group without length
            // headers would be named after the lengths of the one before.
            headers_[1].clear();
            headers_[2].clear();
            break;
        // A length header changes one value and leaves the rest of the group as it was. One that
        // comes before any version header is accepted here; the COUNT after it is what gets
        // refused.
        case header_kind::pms_length:
            pms_bits_ = h.number;
            headers_[1] = text_of(line);
            break;
        case header_kind::key_block_length:
            key_block_bits_ = h.number;
            headers_[2] = text_of(line);
            break;
        }
    }

    // Starts a case under the group as it stands now. tls_version_ is 0 until the first version
    // header, and a key made then would belong to no group.
    void open_case(long line_no, const char* line) {
        if (tls_version_ == 0) {
            throw answer_fault{line_no, "COUNT before its group's version header"};
        }
        current_ = {};
        current_.key = {tls_version_, sha_bits_, pms_bits_, key_block_bits_,
                        text_of(line + count_key.size())};
        // Kept as text with the case, because headers_ will have moved on by the time a report
        // names it.
        current_.group = group_text(headers_);
        open_ = true;
        has_master_ = has_key_block_ = false;
        has_input_ = {};
        case_line_ = line_no;
    }

    void in_case(long line_no, const char* line) const {
        if (!open_) {
            throw answer_fault{line_no, std::string(name_of(line)) + " outside a case"};
        }
    }

    // Reads the hex after `key` into `value`. The caller must have matched the key already, as the
    // digits are taken to start right behind it. A second value is refused before the first is
    // touched.
    void take_value(long line_no, const char* line, std::string_view key,
                    std::vector<unsigned char>& value, bool& has) {
        in_case(line_no, line);
        if (has) {
            throw answer_fault{line_no, "a second " + std::string(name_of(key)) + " in its case"};
        }
        const char* digits = line + key.size();
        std::size_t len = std::strlen(digits);
        // The last line of a file may have no newline, so one is taken off the length only if
        // present: "0a1b\n" is 5 characters long, counts as 4 and makes room for 2 bytes.
        len -= len > 0 && digits[len - 1] == '\n' ? 1 : 0;
        // The tool writes two digits a byte; one digit short is a value cut, not a smaller one.
        if (len % 2 != 0) {
            throw answer_fault{line_no, "an odd number of hex digits"};
        }
        // decode_hex writes through a bare pointer and is given no size, so the room must be there
        // before the call; afterwards the vector is cut to the bytes it reports.
        value.resize(len / 2);
        const int n = decode_hex(digits, value.data());
        if (n < 0) {
            throw answer_fault{line_no, "not hex"};
        }
        value.resize(static_cast<std::size_t>(n));
        has = true;
    }

    // The caller's list, filled case by case. A fault later in the file does not take back the
    // cases already added, so the list is complete only when the read succeeded.
    case_answers& answers_;
    bool request_;
    bool unanswered_;
    // 0 until the first version header; open_case refuses a COUNT while it is.
    int tls_version_ = 0;
    int sha_bits_ = 0;
    int pms_bits_ = 0;
    int key_block_bits_ = 0;
    // The header texts by place: version, premaster length, key block length. group_text joins
    // them in this order.
    std::string headers_[3];
    std::set<case_key> keys_;
    case_answer current_;
    bool open_ = false;
    bool has_master_ = false;
    bool has_key_block_ = false;
    std::array<bool, std::size(input_keys)> has_input_{};
    // The line of the open case's COUNT. A missing value has no line of its own, so its fault is
    // reported here.
    long case_line_ = 0;
};

// count_key is a view without a promised terminator, hence the printed length.
void report(std::FILE* out, const case_answer& a, const char* what) {
    std::fprintf(out, "%s %.*s%s: %s\n", a.group.c_str(), static_cast<int>(count_key.size()),
                 count_key.data(), a.key.count.c_str(), what);
}

} // namespace

// Joins the headers present with one space and skips empty ones: "[A]", "" and "[C]" give "[A]
// [C]".
std::string group_text(const std::string (&headers)[3]) {
    std::string text;
    for (const std::string& h : headers) {
        if (!h.empty()) {
            text += text.empty() ? "" : " ";
            text += h;
        }
    }
    return text;
}

namespace {

// A message on `errors`, unless it is null.
void say(std::FILE* errors, const std::string& text) {
    if (errors != nullptr) {
        std::fputs(text.c_str(), errors);
    }
}

// Its faults said on `errors`, or nowhere where it is null.
bool read_cases(const named_text& source, case_answers& answers, bool request, std::FILE* errors,
                bool unanswered = false) {
    const char* const path = source.name;
    const file_ptr in(open_text(source));
    if (!in) {
        say(errors, std::string("Cannot open file: ") + path + ", " + std::strerror(errno) + "\n");
        return false;
    }
    answer_reader reader(answers, request, unanswered);
    line_buffer raw;
    std::vector<char> line;
    std::vector<char> scratch;
    long line_no = 0;
    try {
        // getline returns -1 at the end of the file, on a read error and when memory runs out
        // alike; the checks after the loop tell these apart.
        for (ssize_t len = 0; (len = getline(&raw.data, &raw.capacity, in.get())) >= 0;) {
            ++line_no;
            const auto n = static_cast<std::size_t>(len);
            // The functions below work on C strings and would see such a line cut short. "ab", a
            // NUL, "cd" and a newline make a length of 6 but a strlen of 2.
            if (std::strlen(raw.data) != n) {
                throw answer_fault{line_no, "holds a NUL"};
            }
            // Made canonical as a request line is, with the room that takes.
            line.assign(raw.data, raw.data + n + 1);
            // normalize_line is passed no sizes, so both buffers must be large enough beforehand:
            // here the text, its terminator and three spare bytes.
            line.resize(n + 4);
            scratch.resize(n + 1);
            normalize_line(scratch.data(), line.data());
            reader.take(line_no, line.data());
        }
        if (std::ferror(in.get()) != 0) {
            say(errors,
                std::string("Cannot read file: ") + path + ", " + std::strerror(errno) + "\n");
            return false;
        }
        // Neither the end nor a read error: the line did not fit in memory.
        if (std::feof(in.get()) == 0) {
            throw std::bad_alloc();
        }
        // No further line closes the last case. The call stays inside the try because that case
        // may be incomplete and throw.
        reader.close_case();
    } catch (const answer_fault& f) {
        say(errors, std::string(path) + ":" + std::to_string(f.line) + ": " + f.what + "\n");
        return false;
    } catch (const std::bad_alloc&) {
        say(errors, "Out of memory\n");
        return false;
    }
    return true;
}

} // namespace

bool read_answer_file(const named_text& source, case_answers& answers) {
    return read_cases(source, answers, false, stderr);
}

// Differs from read_answer_file in accepting a case that has neither result, which is then left
// out of the answers.
bool read_response_cases(const named_text& source, case_answers& answers) {
    return read_cases(source, answers, false, stderr, true);
}

// When quiet, a failure shows in the return value alone.
bool read_request_cases(const named_text& source, case_answers& cases, bool quiet) {
    return read_cases(source, cases, true, quiet ? nullptr : stderr);
}

namespace {

// An answer's case: not met yet, met once and equal or different or refused, or met more than
// once.
enum answer_state : unsigned char { not_met, passed, failed, repeated, refused, not_approved };

// A case with an answer is named later from that answer, so its name stays empty here; one without
// has nothing else to be named by. `what` is kept as a pointer, so it must outlast the comparison;
// the callers pass literals.
void put_difference(case_comparison& c, std::size_t answer, const case_key& key,
                    const std::string (&headers)[3], const char* what) {
    std::string name;
    if (answer == std::string::npos) {
        name = group_text(headers) + " " + std::string(count_key) + key.count;
    }
    c.differences.push_back({answer, std::move(name), what});
}

// Whether the answer's case was derived outside the module, once: a fault of the request (a
// case given twice, or none) is the request's whoever answers it.
bool judged_outside(const case_comparison& c, std::size_t i, const outside_case& outside) {
    // An empty function means that no case is outside.
    return outside &&
           (c.state[i] == passed || c.state[i] == failed || c.state[i] == refused ||
            c.state[i] == not_approved) &&
           outside(c.theirs[i].key);
}

// What a failed answer's line says of it, where its case was not met once and derived.
const char* unmet_words(const case_comparison& c, std::size_t i, std::string& words) {
    // Null for a passed case, and also for failed and repeated ones, whose words already stand in
    // the differences. Otherwise the pointer returned leads into `words` and lasts as long as that
    // string is unchanged.
    if (c.state[i] == refused) {
        words = refused_words(c);
    } else if (c.state[i] == not_approved) {
        words = "indicated not approved (the module's approved-service indicator says 0)";
    } else if (c.state[i] == not_met) {
        words = c.stopped.empty() ? "missing" : not_tried_words(c);
    } else {
        return nullptr;
    }
    return words.c_str();
}

} // namespace

case_comparison::case_comparison(const case_answers& known)
    : theirs(known), state(known.size(), not_met), wrong_from(known.size()),
      derived_len(known.size()) {
    // The vectors above run parallel to the answers, and the index leads from a key to the place
    // they share. Were a key to come twice, emplace would keep the first place.
    for (std::size_t i = 0; i < known.size(); ++i) {
        index.emplace(known[i].key, i);
    }
}

namespace {

// The answer of a case met for the first time; npos, the fault said, for a case that has no
// answer to be judged by or was met before (each answer counts once).
std::size_t first_meeting(case_comparison& c, const case_key& key,
                          const std::string (&headers)[3]) {
    const auto it = c.index.find(key);
    if (it == c.index.end()) {
        // The set remembers cases without an answer: the first meeting is "missing", later ones
        // are repeats. Its size is then the number of distinct such cases.
        const bool first = c.unknown.insert(key).second;
        put_difference(c, std::string::npos, key, headers,
                       first ? "missing" : "given twice in the request");
        return std::string::npos;
    }
    if (c.state[it->second] != not_met) {
        // Replaces whatever the first meeting found, so even a passed case turns into a failure
        // once the request gives it again.
        c.state[it->second] = repeated;
        put_difference(c, it->second, key, headers, "given twice in the request");
        return std::string::npos;
    }
    return it->second;
}

} // namespace

void compare_case(case_comparison& c, const case_key& key, const std::string (&headers)[3],
                  std::span<const unsigned char> master_secret,
                  std::span<const unsigned char> key_block) {
    const std::size_t i = first_meeting(c, key, headers);
    if (i == std::string::npos) {
        return;
    }
    const case_answer& t = c.theirs[i];
    const char* fault = nullptr;
    // The offset of the first differing byte, or nothing when equal. A value that merely ends
    // early differs where the shorter one stops: 48 bytes against the same first 40 give 40.
    const auto first_wrong =
        [](std::span<const unsigned char> ours,
           const std::vector<unsigned char>& theirs) -> std::optional<std::size_t> {
        // std::mismatch reads as many bytes from the second range as the first one has, so the
        // first is cut to the common length.
        const std::size_t common = std::min(ours.size(), theirs.size());
        const auto at = static_cast<std::size_t>(
            std::mismatch(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(common),
                          theirs.begin())
                .first -
            ours.begin());
        return at < common || ours.size() != theirs.size() ? std::optional(at) : std::nullopt;
    };
    // Both values are recorded even though the difference below names just one, the master secret
    // first.
    c.wrong_from[i] = {first_wrong(master_secret, t.master_secret),
                       first_wrong(key_block, t.key_block)};
    c.derived_len[i] = {master_secret.size(), key_block.size()};
    // This tests whether an offset exists, not its value: a difference at byte 0 counts.
    if (c.wrong_from[i][0]) {
        fault = "master_secret differs";
    } else if (c.wrong_from[i][1]) {
        fault = "key_block differs";
    }
    if (fault == nullptr) {
        c.state[i] = passed;
        return;
    }
    c.state[i] = failed;
    put_difference(c, i, key, headers, fault);
}

// Adds no difference of its own: the reports make the words from c.refusal. A case without an
// answer, or met before, is handled by first_meeting and not marked refused.
void refuse_case(case_comparison& c, const case_key& key, const std::string (&headers)[3]) {
    if (const std::size_t i = first_meeting(c, key, headers); i != std::string::npos) {
        c.state[i] = refused;
    }
}

// Call after compare_case. A failed case keeps its difference as the reason, and a key without an
// answer is ignored.
void mark_not_approved(case_comparison& c, const case_key& key) {
    const auto it = c.index.find(key);
    if (it != c.index.end() && c.state[it->second] == passed) {
        c.state[it->second] = not_approved;
    }
}

int not_approved_count(const case_comparison& c) {
    return static_cast<int>(std::count(c.state.begin(), c.state.end(), not_approved));
}

std::string refused_words(const case_comparison& c) {
    return "refused (" + c.refusal + ")";
}

std::string not_tried_words(const case_comparison& c) {
    return "not tried (" + c.stopped + ")";
}

// Prints the differences in the order they were met, then the cases that were refused, not
// approved or not met, in the order of the answers.
pass_count report_comparison(const case_comparison& c, std::FILE* out, const outside_case& outside,
                             bool module_check) {
    // In a module check, outside cases are neither printed nor counted as passed or failed.
    // Otherwise they are, and count.outside includes them either way.
    const auto apart = [&](std::size_t i) { return module_check && judged_outside(c, i, outside); };
    for (const case_difference& d : c.differences) {
        if (d.answer == std::string::npos) {
            std::fprintf(out, "%s: %s\n", d.name.c_str(), d.what);
        } else if (!apart(d.answer)) {
            report(out, c.theirs[d.answer], d.what);
        }
    }
    pass_count count;
    // Cases without an answer fail too, once each. With three passed answers, one refused, one not
    // met and an unknown case given twice, the count is 3 passed and 1 + 2 = 3 failed, though the
    // unknown case printed two lines.
    count.failed = static_cast<int>(c.unknown.size());
    for (std::size_t i = 0; i < c.state.size(); ++i) {
        count.outside += judged_outside(c, i, outside) ? 1 : 0;
        if (apart(i)) {
            continue;
        }
        if (std::string words; unmet_words(c, i, words) != nullptr) {
            report(out, c.theirs[i], words.c_str());
        }
        ++(c.state[i] == passed ? count.passed : count.failed);
    }
    return count;
}

// One result per answer, at the answer's index, followed by the cases without an answer. An empty
// failure text stands for a pass.
std::vector<case_result> case_results(const case_comparison& c, const outside_case& outside) {
    std::vector<case_result> results;
    for (const case_answer& a : c.theirs) {
        // results.size() is read before the new entry is added, so it is the index of the answer
        // `a`.
        results.push_back({a.group + " " + std::string(count_key) + a.key.count, "",
                           judged_outside(c, results.size(), outside)});
    }
    for (std::size_t i = 0; i < c.state.size(); ++i) {
        results[i].refused = c.state[i] == refused;
        if (std::string words; unmet_words(c, i, words) != nullptr) {
            results[i].failure = words;
        }
    }
    // A case without an answer counts once, as in the lines' count, however often it came.
    std::set<std::string> unknown;
    for (const case_difference& d : c.differences) {
        if (d.answer == std::string::npos) {
            if (unknown.insert(d.name).second) {
                results.push_back({d.name, d.what});
            }
        } else if (results[d.answer].failure.empty()) {
            // The first words stay: a case that differed and was then given again keeps the
            // difference, while one that passed or was refused first is said to be given twice.
            results[d.answer].failure = d.what;
        }
    }
    return results;
}

int refused_outside(const case_comparison& c, const outside_case& outside) {
    int n = 0;
    for (std::size_t i = 0; i < c.state.size(); ++i) {
        n += c.state[i] == refused && judged_outside(c, i, outside) ? 1 : 0;
    }
    return n;
}

// Covers the answers judged by the module; cases without an answer have no index and do not
// appear.
std::vector<case_finding> case_findings(const case_comparison& c, const outside_case& outside) {
    std::vector<case_finding> found;
    for (std::size_t i = 0; i < c.state.size(); ++i) {
        if (judged_outside(c, i, outside)) {
            continue;
        }
        // A derived case may be right or wrong, which the flag beside the fate tells. The last two
        // arms are reached by cases not met, and a recorded reason for stopping makes them not
        // tried instead of missing.
        const case_fate fate = c.state[i] == passed || c.state[i] == failed ? case_fate::derived
                               : c.state[i] == not_approved ? case_fate::not_approved
                               : c.state[i] == refused      ? case_fate::refused
                               : c.state[i] == repeated     ? case_fate::repeated
                               : c.stopped.empty()          ? case_fate::missing
                                                            : case_fate::not_tried;
        found.push_back({i, c.state[i] != passed, fate});
    }
    return found;
}

#include "checks/known_answers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "acvpjson/acvp_json.h"
#include "checks/acvp_check.h"
#include "finder/failure_finder.h"
#include "finder/finder_views.h"
#include "output/response_file.h"
#include "output/signal_cleanup.h"
#include "reading/answer_file.h"
#include "textutil/memory_stream.h"
#include "vectors/request_file.h"
#include "vectors/tls_key_derivation.h"

namespace fs = std::filesystem;

namespace {

constexpr char acvp_request[] = "prompt.json";
constexpr char acvp_answers[] = "expectedResults.json";

// The sets the tool was installed with; a build tree uses the source tree's copy.
fs::path installed_sets() {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (!ec && fs::equivalent(bin, TLS_KDF_BUILD_DIR, ec)) {
        return TLS_KDF_SOURCE_KNOWN_ANSWERS;
    }
    return (bin / TLS_KDF_KNOWN_ANSWERS_FROM_BIN).lexically_normal();
}

std::string place_of(const fs::path& folder, const fs::path& top) {
    const fs::path rel = folder.lexically_relative(top);
    return rel == "." ? top.string() : rel.string();
}

// Where a set's verdict goes below the verdicts' folder: its place below the top, or for the top
// itself the top's own name, however the command line spells it (x, x/, ./x, x//y, .).
std::string verdict_place_of(const fs::path& folder, const fs::path& top) {
    const fs::path rel = folder.lexically_relative(top);
    if (rel != ".") {
        return rel.lexically_normal().string();
    }
    std::error_code ec;
    const fs::path name = fs::weakly_canonical(fs::absolute(top, ec), ec).filename();
    return name.empty() ? "top" : name.string();
}

// A folder as the walk meets it: its files, and the folders in it.
struct folder_listing {
    std::vector<std::string> files; // by name
    std::vector<fs::path> folders;
    std::vector<fs::path> hidden; // names beginning with a dot, files and folders alike
    int error = 0;                // why it cannot be read, as errno
};

folder_listing list_folder(const fs::path& folder) {
    folder_listing l;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // A name with a leading dot is no set: a temporary folder of a generation that was
        // killed, say. Links are followed: a linked folder is walked, a linked file is read.
        if (it->path().filename().string().starts_with(".")) {
            l.hidden.push_back(it->path());
        } else if (it->is_directory(type_ec)) {
            l.folders.push_back(it->path());
        } else if (it->is_regular_file(type_ec)) {
            l.files.push_back(it->path().filename().string());
        }
    }
    l.error = ec.value();
    std::sort(l.files.begin(), l.files.end());
    std::sort(l.folders.begin(), l.folders.end());
    std::sort(l.hidden.begin(), l.hidden.end());
    return l;
}

// The sets of one folder, by file name.
void sets_in(const fs::path& folder, const fs::path& top, const std::vector<std::string>& names,
             std::vector<known_set>& sets) {
    const auto has = [&](const std::string& n) {
        return std::binary_search(names.begin(), names.end(), n);
    };
    if (has(acvp_request) || has(acvp_answers)) {
        known_set s{.acvp = true,
                    .name = place_of(folder, top),
                    .request = folder / acvp_request,
                    .answers = folder / acvp_answers,
                    .verdict_place = verdict_place_of(folder, top)};
        if (!has(acvp_request) || !has(acvp_answers)) {
            s.fault = std::string("no ") + (has(acvp_request) ? acvp_answers : acvp_request) +
                      " beside " + (has(acvp_request) ? acvp_request : acvp_answers);
        }
        sets.push_back(std::move(s));
    }
    for (const std::string& n : names) {
        const bool request = n.ends_with(".req");
        if (!request && !n.ends_with(".rsp")) {
            continue;
        }
        const std::string other = n.substr(0, n.size() - 4) + (request ? ".rsp" : ".req");
        if (!request && has(other)) {
            continue; // the pair is its request's
        }
        // Named by its request, or by the one file there is of half a set.
        sets.push_back({.name = place_of(folder / n, top),
                        .request = folder / (request ? n : other),
                        .answers = folder / (request ? other : n),
                        .fault = has(other) ? "" : "no " + other + " beside it"});
    }
}

// Every set in `top` and the folders below it, through links too, each real folder once, in the
// order of their paths, and every file there (the sets' and the tree's record among them). False
// when `top` is no folder (reported); a folder below it that cannot be read is reported and
// becomes a set that fails.
bool find_sets(const fs::path& top, std::vector<known_set>& sets, std::vector<fs::path>& files) {
    std::error_code ec;
    if (!fs::is_directory(top, ec)) {
        std::fprintf(stderr, "Cannot open directory: %s, %s\n", top.c_str(),
                     std::strerror(ec ? ec.value() : ENOTDIR));
        return false;
    }
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<fs::path, folder_listing>> folders;
    for (std::vector<fs::path> todo{top}; !todo.empty();) {
        const fs::path folder = std::move(todo.back());
        todo.pop_back();
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        folder_listing l = list_folder(folder);
        // Walked in the order of their paths, so that of two links to one folder the first
        // by name is the one that names it.
        todo.insert(todo.end(), l.folders.rbegin(), l.folders.rend());
        folders.emplace_back(folder, std::move(l));
    }
    std::sort(folders.begin() + 1, folders.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [folder, listing] : folders) {
        for (const fs::path& h : listing.hidden) {
            // A staging folder of the tool's own is part of a tree that never took its name.
            if (h.filename().string().starts_with(staging_prefix)) {
                sets.push_back({.name = place_of(h, top), .leftover = true});
                continue;
            }
            std::fprintf(stderr, "%s: passed over: its name begins with a dot\n", h.c_str());
        }
        if (listing.error != 0) {
            std::fprintf(stderr, "Cannot open directory: %s, %s\n", folder.c_str(),
                         std::strerror(listing.error));
            sets.push_back({.name = place_of(folder, top),
                            .fault = std::strerror(listing.error),
                            .unreadable = true});
            continue;
        }
        sets_in(folder, top, listing.files, sets);
        for (const std::string& name : listing.files) {
            files.push_back(folder / name);
        }
    }
    return true;
}

void put_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A set's messages on standard error, each under the set's name, after its line.
void put_messages(const std::string& name, std::string_view log) {
    std::fflush(stdout);
    while (!log.empty()) {
        const std::string_view line = log.substr(0, std::min(log.find('\n'), log.size() - 1) + 1);
        log.remove_prefix(line.size());
        // A message that quotes its line ends with that line's own line feed as well.
        if (line == "\n") {
            continue;
        }
        std::fprintf(stderr, "%s: %.*s%s", name.c_str(), static_cast<int>(line.size()), line.data(),
                     line.ends_with('\n') ? "" : "\n");
    }
}

// Why a test of a check is neither passed nor failed.
constexpr char outside_note[] = "TLS 1.0/1.1 answered outside the module";
constexpr char refused_outside_note[] = "TLS 1.0/1.1 refused outside the module";

// "N test" or "N tests".
std::string tests_of(int n) {
    return std::to_string(n) + (n == 1 ? " test" : " tests");
}

// What failed a set's tests besides wrong answers: tests refused for each cause, not tried, and
// those refused outside the module among the ones it did not answer.
struct set_causes {
    std::vector<refusal_cause> refusals; // the module's, by cause
    int not_tried = 0;
    std::string not_tried_why = {};
    int refused_outside = 0;
    int not_approved = 0; // derived, and marked not approved by the module's indicator
};

// "NAME: N tests, P passed, F failed", with the tests refused for each cause ("(K refused:
// why)"), those not tried ("(K not tried: why)"), those answered outside the module ("K not
// checked (why)") and a note when the set could not be checked.
void put_set_line(const std::string& name, const pass_count& c, const char* note = nullptr,
                  const set_causes& causes = {}) {
    std::string why;
    for (const refusal_cause& r : causes.refusals) {
        if (!r.outside) {
            why += " (" + std::to_string(r.tests) + " refused: " + r.label + ")";
        }
    }
    if (causes.not_approved > 0) {
        why += " (" + std::to_string(causes.not_approved) + " indicated not approved)";
    }
    if (causes.not_tried > 0) {
        why +=
            " (" + std::to_string(causes.not_tried) + " not tried: " + causes.not_tried_why + ")";
    }
    std::string apart;
    if (c.outside > 0) {
        apart = ", " + std::to_string(c.outside) + " not checked (" + outside_note +
                (causes.refused_outside > 0
                     ? ", " + std::to_string(causes.refused_outside) + " of them refused there"
                     : "") +
                ")";
    }
    std::printf("%s: %s, %d passed, %d failed%s%s%s%s%s\n", name.c_str(),
                tests_of(c.passed + c.failed + c.outside).c_str(), c.passed, c.failed, why.c_str(),
                apart.c_str(), note != nullptr ? " (" : "", note != nullptr ? note : "",
                note != nullptr ? ")" : "");
}

// "NAME: K tests (why)", for the "not checked:" lines above the summary; nothing for a set whose
// every test the module answered.
void note_unchecked(const std::string& name, const pass_count& c,
                    std::vector<std::string>& unchecked) {
    if (c.outside > 0) {
        unchecked.push_back(name + ": " + tests_of(c.outside) + " (" + outside_note + ")");
    }
}

// A suite of `failed` failing cases that all say `why`, for a set whose tests are not known one by
// one.
junit_suite failing_suite(const std::string& name, int failed, const std::string& why) {
    junit_suite suite{name, {}};
    for (int i = 1; i <= failed; ++i) {
        suite.cases.push_back({failed == 1 ? name : "test " + std::to_string(i), why});
    }
    return suite;
}

// A set that fails with nothing to count counts as one failed test.
pass_count put_unfit(const std::string& name, const std::string& why, check_reports* reports) {
    std::printf("%s: %s\n", name.c_str(), why.c_str());
    if (reports != nullptr) {
        reports->suites.push_back(failing_suite(name, 1, why));
    }
    return {0, 1};
}

constexpr char not_checked[] = "cannot be checked, see standard error";

// The set's verdict file, and its suite: a case per test of the verdict, as its lines name them,
// and a skipped case per test answered outside the module. The verdicts hold only what the module
// answered: a set it answered none of has none, and a file without any gets no verdict file.
void gather_acvp(const known_set& s, const std::string& name, const acvp_check& check,
                 check_reports& reports) {
    junit_suite suite{name, {}};
    std::vector<set_verdict> answered;
    for (const set_verdict& sv : check.verdicts) {
        for (const test_verdict& t : sv.tests) {
            suite.cases.push_back({test_name(sv.vs_id, t.tg_id, t.tc_id), t.reason});
        }
        for (const set_verdict::outside_test& t : sv.outside) {
            suite.cases.push_back({test_name(sv.vs_id, t.tg_id, t.tc_id), "",
                                   t.refused ? refused_outside_note : outside_note});
        }
        if (!sv.tests.empty()) {
            answered.push_back(sv);
        }
    }
    reports.suites.push_back(std::move(suite));
    if (answered.empty()) {
        return;
    }
    // At the set's place below the verdicts' folder, which never leaves it.
    reports.verdict_files.push_back(
        {s.verdict_place, {{"validation.json", verdict_text(answered, check.one_set, false)}}});
}

pass_count check_acvp_set(const fips_run& run, const known_set& s, check_reports* reports,
                          std::vector<std::string>& unchecked) {
    memory_stream differences;
    const acvp_check check =
        check_acvp(run, {s.request.c_str(), s.request_text}, {s.answers.c_str(), s.answers_text},
                   s.name, differences.get());
    const std::string name = check.kinds.empty() ? s.name : check.kinds + " (" + s.name + ")";
    const pass_count& c = check.count;
    if (check.checked && c.passed + c.failed + c.outside == 0) {
        return put_unfit(name, "no test to check", reports);
    }
    if (!check.checked && c.failed <= 1) {
        return put_unfit(name, not_checked, reports);
    }
    set_causes causes;
    causes.refusals = check.refusals;
    causes.not_approved = check.not_approved;
    for (const refusal_cause& r : check.refusals) {
        causes.refused_outside += r.outside ? r.tests : 0;
    }
    put_set_line(name, c, check.checked ? nullptr : not_checked, causes);
    note_unchecked(name, c, unchecked);
    put_text(differences.text());
    if (reports != nullptr) {
        if (check.checked) {
            gather_acvp(s, name, check, *reports);
        } else {
            reports->suites.push_back(failing_suite(name, c.failed, not_checked));
        }
    }
    return c;
}

// A request set's answers as the finder sees them, from its cases' headers and inputs and how
// each of their fields came out; an answer whose case the request does not hold has no place.
finder_set request_findings(const std::vector<case_finding>& findings,
                            const case_comparison& comparison, const case_answers& cases) {
    std::map<case_key, const case_answer*> by_key;
    for (const case_answer& c : cases) {
        by_key.emplace(c.key, &c);
    }
    finder_set f = request_finder_set();
    for (const case_finding& found : findings) {
        const test_outcome what = !found.failed ? test_outcome::passed
                                  : found.fate == case_fate::not_approved
                                      ? test_outcome::not_approved
                                  : found.fate == case_fate::refused   ? test_outcome::refused
                                  : found.fate == case_fate::not_tried ? test_outcome::not_tried
                                  : found.fate == case_fate::missing   ? test_outcome::missing
                                                                       : test_outcome::wrong;
        const case_answer& theirs = comparison.theirs[found.answer];
        const auto it = by_key.find(theirs.key);
        if (it == by_key.end()) {
            add_unplaced(f, what);
            continue;
        }
        std::array<field_result, 2> fields{};
        const bool derived =
            found.fate == case_fate::derived || found.fate == case_fate::not_approved;
        for (std::size_t k = 0; derived && k < 2; ++k) {
            field_result& r = fields[k];
            const std::optional<std::size_t> wrong = comparison.wrong_from[found.answer][k];
            r.state = wrong ? field_state::wrong : field_state::right;
            r.len = static_cast<std::uint32_t>(
                (k == 0 ? theirs.master_secret : theirs.key_block).size());
            r.given_len = static_cast<std::uint32_t>(comparison.derived_len[found.answer][k]);
            r.first_wrong = static_cast<std::uint32_t>(wrong.value_or(0));
        }
        add_case(f, *it->second, what, fields);
    }
    return f;
}

pass_count check_request_set(const fips_run& run, const known_set& s, check_reports* reports,
                             std::vector<std::string>& unchecked) {
    const std::string name = "request file (" + s.name + ")";
    case_answers theirs;
    if (!read_answer_file({s.answers.c_str(), s.answers_text}, theirs)) {
        return put_unfit(name, not_checked, reports);
    }
    if (theirs.empty()) {
        return put_unfit(name, "no test to check", reports);
    }
    memory_stream log;
    case_comparison comparison(theirs);
    const int result = proc_file(run.prf, s.request.c_str(), "/dev/null",
                                 {log.get(), &comparison, nullptr, true, s.request_text});
    if (result < 0) {
        const int failed = static_cast<int>(theirs.size());
        put_set_line(name, {0, failed}, not_checked);
        put_messages(name, log.text());
        if (reports != nullptr) {
            reports->suites.push_back(failing_suite(name, failed, not_checked));
        }
        return {0, failed};
    }
    const outside_case outside = cases_answered_outside(run.prf);
    const std::vector<case_finding> findings = case_findings(comparison, outside);
    set_causes causes;
    for (const case_finding& f : findings) {
        const case_answer& a = theirs[f.answer];
        if (f.fate == case_fate::refused && causes.refusals.empty()) {
            // Named as the vector sets name it, where the module's EMS check refused it.
            const std::optional<prf_hash> prf = request_file_prf(a.key.tls_version, a.key.sha_bits);
            if (prf && refuses_master_secret_without_ems(run.prf, *prf)) {
                comparison.refusal = ems_refusal_words;
            }
            causes.refusals.push_back({comparison.refusal, "", 0});
        }
        if (f.fate == case_fate::refused) {
            ++causes.refusals.front().tests;
        }
        causes.not_tried += f.fate == case_fate::not_tried ? 1 : 0;
    }
    causes.not_tried_why = comparison.stopped;
    causes.not_approved = not_approved_count(comparison);
    memory_stream differences;
    const pass_count count = report_comparison(comparison, differences.get(), outside, true);
    causes.refused_outside = refused_outside(comparison, outside);
    put_set_line(name, count, nullptr, causes);
    note_unchecked(name, count, unchecked);
    put_text(differences.text());
    // Where the failures lie, from the request's cases as the reader reads them (quietly: the
    // check has said what is wrong with the file); nothing where it cannot read them all.
    if (case_answers cases;
        count.failed > 0 && read_request_cases({s.request.c_str(), s.request_text}, cases, true)) {
        for (const std::string& line :
             failure_lines(name, request_findings(findings, comparison, cases))) {
            std::printf("%s\n", line.c_str());
        }
    }
    put_messages(name, log.text());
    if (reports != nullptr) {
        junit_suite suite{name, {}};
        for (const case_result& c : case_results(comparison, outside)) {
            suite.cases.push_back(
                c.outside ? junit_case{c.name, "", c.refused ? refused_outside_note : outside_note}
                          : junit_case{c.name, c.failure});
        }
        reports->suites.push_back(std::move(suite));
    }
    return count;
}

} // namespace

pass_count check_set(const fips_run& run, const known_set& set, std::vector<std::string>& unchecked,
                     check_reports* reports) {
    // Named in every line and report as messages name a file's text: a folder's name may hold
    // control bytes or invalid UTF-8, which would break a terminal's lines and the XML.
    known_set s = set;
    s.name = printable(set.name);
    if (s.verdict_place.empty()) {
        s.verdict_place = set.name;
    }
    if (s.unreadable) {
        return put_unfit(s.name, "cannot be read, see standard error", reports);
    }
    if (s.leftover) {
        return put_unfit(s.name,
                         "left by an interrupted run of tls-kdf-vectors: part of a tree that "
                         "never took its name; remove it",
                         reports);
    }
    if (!s.fault.empty()) {
        return put_unfit(s.name, "not a set: " + s.fault, reports);
    }
    return s.acvp ? check_acvp_set(run, s, reports, unchecked)
                  : check_request_set(run, s, reports, unchecked);
}

void print_unchecked(const std::vector<std::string>& unchecked) {
    for (const std::string& u : unchecked) {
        std::printf("not checked: %s\n", u.c_str());
    }
}

bool reports_have_a_place(const check_reports& r, const std::vector<fs::path>& inputs) {
    // The verdicts' folder is new or empty: nothing of the user's is ever among them.
    if (r.verdicts != nullptr) {
        if (const int err = tree_place_fault(r.verdicts); err != 0) {
            report_publish_failure({err, r.verdicts});
            return false;
        }
    }
    if (r.junit == nullptr) {
        return true;
    }
    if (std::strcmp(r.junit, "-") == 0) {
        std::fputs("JUnit report to standard output would mix with the sets' lines: give a file\n",
                   stderr);
        return false;
    }
    for (const fs::path& p : inputs) {
        if (names_same_file(r.junit, p.c_str())) {
            std::fprintf(stderr, "JUnit report and a file the run reads are the same file: %s\n",
                         r.junit);
            return false;
        }
    }
    if (r.verdicts != nullptr) {
        // Compared as the paths they reach, links and dots resolved as far as they exist.
        std::error_code ec;
        const fs::path junit = fs::weakly_canonical(fs::absolute(r.junit), ec);
        const fs::path verdicts = fs::weakly_canonical(fs::absolute(r.verdicts), ec);
        const fs::path rel = junit.lexically_relative(verdicts);
        if (!rel.empty() && *rel.begin() != "..") {
            std::fprintf(stderr,
                         rel == "." ? "JUnit report and the verdicts' folder are one path: %s\n"
                                    : "JUnit report inside the verdicts' folder: %s\n",
                         r.junit);
            return false;
        }
    }
    return true;
}

bool write_reports(const check_reports& r) {
    // Both are written whole first (a JUnit report to a device outright), each cleaned up by a
    // signal until it is named; then both take their names with the signals held, so that they
    // appear together or not at all. A failure of either publishes neither.
    response_file junit;
    if (r.junit != nullptr) {
        const std::string text = junit_text(r.suites, r.properties);
        const auto put = [&](std::FILE* stream) {
            std::fwrite(text.data(), 1, text.size(), stream);
        };
        if (!stage_whole(r.junit, put, junit)) {
            return false;
        }
    }
    staged_tree tree;
    if (r.verdicts != nullptr) {
        if (const publish_result staged = stage_tree(r.verdicts, r.verdict_files, tree);
            staged.error != 0) {
            report_publish_failure(staged);
            return false;
        }
    }
    const signals_held held;
    publish_result verdicts;
    if (r.verdicts != nullptr) {
        verdicts = name_tree(tree);
        if (verdicts.error != 0) {
            report_publish_failure(verdicts);
            return false;
        }
    }
    if (r.junit != nullptr && !name_whole(r.junit, junit)) {
        if (r.verdicts != nullptr) {
            withdraw_tree(verdicts);
        }
        return false;
    }
    return true;
}

int run_known_answers(const fips_run& run, const char* dir, check_reports reports) {
    const fs::path top = dir != nullptr ? fs::path(dir) : installed_sets();
    std::vector<known_set> sets;
    std::vector<fs::path> files;
    if (!find_sets(top, sets, files)) {
        return 1;
    }
    if (sets.empty()) {
        std::fprintf(stderr,
                     "%s: no known-answer sets (folders holding %s and %s, or NAME.req beside "
                     "NAME.rsp)\n",
                     top.c_str(), acvp_request, acvp_answers);
        return 1;
    }
    if (!reports_have_a_place(reports, files)) {
        return 1;
    }
    pass_count total;
    std::vector<std::string> unchecked;
    for (const known_set& s : sets) {
        total += check_set(run, s, unchecked, reports.wanted() ? &reports : nullptr);
        std::fflush(stdout); // each set's lines ahead of the next one's messages
    }
    print_unchecked(unchecked);
    print_pass_count(stdout, total);
    const bool written = write_reports(reports);
    return total.failed == 0 && written ? 0 : 1;
}

// tls-kdf-vectors: computes TLS master secrets and key blocks for request files, in FIPS mode.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <strings.h>
#include <unistd.h>

#include "acvp/acvp_run.h"
#include "acvpjson/acvp_json.h"
#include "crypto/error_dump.h"
#include "crypto/fips_mode.h"
#include "driver/known_answers.h"
#include "driver/preflight.h"
#include "generation/draw_domain.h"
#include "output/response_file.h"
#include "textutil/file_ptr.h"
#include "textutil/line_buffer.h"
#include "vectors/request_file.h"
#include "vectors/tls_key_derivation.h"

namespace {

constexpr int status_usage = 2;
constexpr int status_list_unreadable = 255;

constexpr char usage_text[] =
    "Usage: tls-kdf-vectors [-d LIST | -f REQUEST [RESPONSE] [--expected ANSWERS]\n"
    "                        | --acvp REQUEST.json RESPONSE.json\n"
    "                          [--expected EXPECTED.json [--verdict FILE [--show-expected]]]\n"
    "                        | --known-answers [DIR] [--verdicts DIR] [--junit FILE]\n"
    "                        | --registration [FILE]\n"
    "                        | --generate REGISTRATION DIR [--seed N] [--domain nist|whole]\n"
    "                        | --self-check [REGISTRATION] [--seed N] [--domain nist|whole]\n"
    "                          [--verdicts DIR] [--junit FILE]\n"
    "                        | -h | --help | --version]\n"
    "                        [-provider NAME] [-provider-path DIR] [-propquery Q]\n"
    "\n"
    "Computes the TLS master secret and key block of every case of TLS KDF test-vector\n"
    "request files with the TLS PRF of OpenSSL in FIPS mode, and writes the response files;\n"
    "answers ACVP vector sets of the TLS KDFs (TLS 1.0 to 1.3) from the same library.\n"
    "\n"
    "  (no arguments)        list mode with the request list ./req.txt\n"
    "  -d LIST               list mode: one request path per line, relative to the current\n"
    "                        directory; the first request file that fails ends the run\n"
    "  -f REQUEST [RESPONSE] one request file, into RESPONSE when it is given\n"
    "  --expected ANSWERS    after -f: compare every case with an answer file in the\n"
    "                        response format (by its group headers and COUNT); one line\n"
    "                        per case that differs, then \"N passed, M failed\"\n"
    "  --acvp REQUEST.json RESPONSE.json\n"
    "                        an ACVP vector set file (kdf-components/tls/1.0,\n"
    "                        TLS-v1.2/KDF/RFC7627 and TLS-v1.3/KDF/RFC8446; one vector set or\n"
    "                        an array of any of them); RESPONSE.json - is standard output\n"
    "  --expected EXPECTED.json\n"
    "                        after --acvp: compare every answer with NIST's expected results;\n"
    "                        one line per test that differs, naming its first answer that\n"
    "                        differs, then \"N passed, M failed\" (on standard error when\n"
    "                        the response goes to standard output)\n"
    "  --verdict FILE [--show-expected]\n"
    "                        after --expected EXPECTED.json: each vector set's verdict as\n"
    "                        NIST's server writes it (validation.json); --show-expected adds\n"
    "                        the expected and provided values of the fields that differ\n"
    "  --known-answers [DIR] check the loaded FIPS module against every known-answer set\n"
    "                        in DIR and below (folders of prompt.json and\n"
    "                        expectedResults.json, or NAME.req beside NAME.rsp; default:\n"
    "                        NIST's samples installed with the tool); a line per set,\n"
    "                        \"NAME: N tests, P passed, F failed\"; writes no file but the\n"
    "                        reports asked for (--verdicts, --junit)\n"
    "  --registration [FILE] the ACVP registration of the TLS KDFs the loaded module\n"
    "                        serves, probed, to FILE or standard output\n"
    "  --generate REGISTRATION DIR [--seed N] [--domain nist|whole]\n"
    "                        DIR (new, or an empty folder) made the tree of vector sets\n"
    "                        for the registration (- reads standard input) and request-file\n"
    "                        pairs, answers from an independent reference (Nettle), and\n"
    "                        generated-by.json (seed, domain, version, registration); same\n"
    "                        seed and version, same files; the tree appears by one rename,\n"
    "                        whole or not at all\n"
    "  --domain nist|whole   nist (--generate's default): what NIST's server sends for the\n"
    "                        registration; whole (--self-check's default): that, and every\n"
    "                        key block length and TLS 1.3 value length of the domain once\n"
    "  --self-check [REGISTRATION] [--seed N] [--domain nist|whole]\n"
    "                        both, then the module checked against them; writes no file\n"
    "                        but the reports asked for\n"
    "  --verdicts DIR        beside --known-answers and --self-check: DIR (new, or an empty\n"
    "                        folder) with each vector set's validation.json at the set's place\n"
    "  --junit FILE          beside them: a JUnit XML report, a suite per set, a case per test,\n"
    "                        the module (and the seed and domain) as properties; reports are\n"
    "                        never written over a file the run reads, and appear together\n"
    "  -h, --help            this text\n"
    "  --version             the tool's version and the OpenSSL version it runs on\n"
    "  -provider NAME        the module under test: the provider as the configuration\n"
    "                        names it (default fips), or NAME.so where no configuration does\n"
    "  -provider-path DIR    where the library looks for NAME.so\n"
    "  -propquery Q          a property query for every fetch, beside fips=yes (a query\n"
    "                        against fips=yes is refused)\n"
    "                        (these three anywhere on the command line, or with two dashes)\n"
    "Options are matched whole, without regard to letter case.\n"
    "\n"
    "Without RESPONSE, the response path is the request path with its first directory named\n"
    "req renamed rsp and the file name's .req ending made .rsp (prereq/req/x.req gives\n"
    "prereq/rsp/x.rsp); the response directory must exist. A response appears only whole: it\n"
    "is written to a temporary file beside it and renamed into place. An interrupted run, or\n"
    "one that cannot read or write, leaves no new file and an existing response keeps its\n"
    "bytes; a request that breaks its format gets its response up to the failure.\n"
    "\n"
    "Exit status: 0 every request file was processed (and matched its answers); 1 a request\n"
    "file failed, an ACVP file was refused, answers differ from the expected ones, a\n"
    "known-answer set cannot be checked (or is half a set, holds no test, or its folder cannot\n"
    "be read), a pre-flight test failed or its registration was refused, a verdict or report\n"
    "cannot be written, standard output cannot be written, memory ran out, or FIPS mode could\n"
    "not be entered with the module under test; 2 invalid\n"
    "command line; 255 the request list cannot be read.\n"
    "\n"
    "Manual: man tls-kdf-vectors (in a source tree: man -l doc/tls-kdf-vectors.1).\n";

enum class run_mode {
    list,
    single,
    acvp,
    known_answers,
    registration,
    generate,
    self_check,
    help,
    version,
    invalid,
    missing,
    too_many
};

struct command_line {
    run_mode mode = run_mode::list;
    const char* first = "req.txt";                    // the list, or the request file
    const char* second = nullptr;                     // the response file
    const char* expected = nullptr;                   // known answers to compare with
    std::optional<std::uint64_t> seed = std::nullopt; // the pre-flight's seed, when given
    std::optional<draw_domain> domain = std::nullopt; // and its domain
};

bool is_option(const char* arg, const char* option) {
    return strcasecmp(arg, option) == 0;
}

// --acvp REQUEST RESPONSE [--expected EXPECTED]
command_line parse_acvp(int argc, char** argv) {
    if (argc < 4 || (argc == 5 && is_option(argv[4], "--expected"))) {
        return {run_mode::missing};
    }
    if (argc > 4 && !is_option(argv[4], "--expected")) {
        return {run_mode::invalid, argv[4]};
    }
    if (argc > 6) {
        return {run_mode::too_many};
    }
    return {run_mode::acvp, argv[2], argv[3], argc == 6 ? argv[5] : nullptr};
}

// -f REQUEST [RESPONSE] [--expected ANSWERS]
command_line parse_single(int argc, char** argv) {
    if (argc < 3) {
        return {run_mode::missing};
    }
    command_line cmd{run_mode::single, argv[2]};
    int i = 3;
    if (i < argc && !is_option(argv[i], "--expected")) {
        cmd.second = argv[i++];
    }
    if (i < argc) {
        if (!is_option(argv[i], "--expected")) {
            return {run_mode::too_many};
        }
        if (i + 1 == argc) {
            return {run_mode::missing};
        }
        cmd.expected = argv[i + 1];
        i += 2;
    }
    return i < argc ? command_line{run_mode::too_many} : cmd;
}

// A seed in decimal digits alone, below 2^64.
std::optional<std::uint64_t> seed_of(const char* text) {
    std::uint64_t n = 0;
    const char* end = text + std::strlen(text);
    const auto [at, err] = std::from_chars(text, end, n);
    if (*text == '\0' || err != std::errc() || at != end) {
        return std::nullopt;
    }
    return n;
}

// The pre-flight's command lines: --registration [FILE], --generate REGISTRATION DIR [--seed N]
// [--domain D], --self-check [REGISTRATION] [--seed N] [--domain D].
command_line parse_preflight(run_mode mode, int argc, char** argv) {
    command_line cmd{mode, nullptr};
    std::vector<const char*> plain;
    // A draw option's value, read once into `slot`: the fault as the command line's mode, if any.
    const auto take = [&](int& i, auto& slot, auto read) -> std::optional<command_line> {
        if (i + 1 == argc) {
            return command_line{run_mode::missing};
        }
        if (slot) {
            return command_line{run_mode::too_many};
        }
        slot = read(argv[++i]);
        return slot ? std::nullopt : std::optional{command_line{run_mode::invalid, argv[i]}};
    };
    for (int i = 2; i < argc; ++i) {
        std::optional<command_line> fault;
        if (mode != run_mode::registration && is_option(argv[i], "--seed")) {
            fault = take(i, cmd.seed, seed_of);
        } else if (mode != run_mode::registration && is_option(argv[i], "--domain")) {
            fault = take(i, cmd.domain, domain_named);
        } else {
            plain.push_back(argv[i]);
        }
        if (fault) {
            return *fault;
        }
    }
    const std::size_t needed = mode == run_mode::generate ? 2 : 0;
    const std::size_t most = mode == run_mode::generate ? 2 : 1;
    if (plain.size() < needed) {
        return {run_mode::missing};
    }
    if (plain.size() > most) {
        return {run_mode::too_many};
    }
    cmd.first = plain.empty() ? nullptr : plain[0];
    cmd.second = plain.size() > 1 ? plain[1] : nullptr;
    return cmd;
}

// The first of `options` after the mode's option, or null: options that the mode does not take
// (--expected compares answers with a single request or an ACVP file, --seed and --domain draw a
// pre-flight's sets), each named as it is misplaced.
const char* misplaced_option(int argc, char** argv, std::initializer_list<const char*> options) {
    for (int i = 2; i < argc; ++i) {
        for (const char* o : options) {
            if (is_option(argv[i], o)) {
                return o;
            }
        }
    }
    return nullptr;
}

bool takes_draw_options(const char* arg) {
    return is_option(arg, "--generate") || is_option(arg, "--self-check");
}

bool is_draw_option(const char* arg) {
    return is_option(arg, "--seed") || is_option(arg, "--domain");
}

command_line parse_options(int argc, char** argv);

// The pre-flight's --seed N and --domain D may stand before --generate or --self-check as well as
// after it: those in front are read as if they came last.
command_line parse_command_line(int argc, char** argv) {
    int lead = 1;
    while (lead + 1 < argc && is_draw_option(argv[lead])) {
        lead += 2;
    }
    if (lead == 1 || lead >= argc || !takes_draw_options(argv[lead])) {
        return parse_options(argc, argv);
    }
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + lead, argv + argc);
    args.insert(args.end(), argv + 1, argv + lead);
    return parse_options(static_cast<int>(args.size()), args.data());
}

command_line parse_options(int argc, char** argv) {
    if (argc < 2) {
        return {};
    }
    const char* option = argv[1];
    if (is_option(option, "-h") || is_option(option, "--help")) {
        return {run_mode::help};
    }
    if (is_option(option, "--version")) {
        return {run_mode::version};
    }
    const bool acvp = is_option(option, "--acvp");
    if (acvp || is_option(option, "-f")) {
        if (const char* wrong = misplaced_option(argc, argv, {"--seed", "--domain"})) {
            return {run_mode::invalid, wrong};
        }
        return acvp ? parse_acvp(argc, argv) : parse_single(argc, argv);
    }
    for (const auto& [name, mode] : {std::pair{"--registration", run_mode::registration},
                                     {"--generate", run_mode::generate},
                                     {"--self-check", run_mode::self_check}}) {
        if (!is_option(option, name)) {
            continue;
        }
        const char* wrong = mode == run_mode::registration
                                ? misplaced_option(argc, argv, {"--expected", "--seed", "--domain"})
                                : misplaced_option(argc, argv, {"--expected"});
        return wrong != nullptr ? command_line{run_mode::invalid, wrong}
                                : parse_preflight(mode, argc, argv);
    }
    const bool list = is_option(option, "-d");
    if (!list && !is_option(option, "--known-answers")) {
        return {run_mode::invalid, option};
    }
    if (const char* wrong = misplaced_option(argc, argv, {"--expected", "--seed", "--domain"})) {
        return {run_mode::invalid, wrong};
    }
    if (!list) {
        return argc > 3 ? command_line{run_mode::too_many}
                        : command_line{run_mode::known_answers, argc > 2 ? argv[2] : nullptr};
    }
    if (argc < 3) {
        return {run_mode::missing};
    }
    return argc > 3 ? command_line{run_mode::too_many} : command_line{run_mode::list, argv[2]};
}

void report_failure(const char* path) {
    std::printf(">>> Processing failed for: %s <<<\n", path);
}

// Processes every request file named in the list, stopping at the first that fails.
int run_list(const tls_prf_set& prf, const char* list_path) {
    const file_ptr list(std::fopen(list_path, "r"));
    if (!list) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    // Lines are read whole, so a long path is never cut into two.
    line_buffer path;
    while (getline(&path.data, &path.capacity, list.get()) != -1) {
        path.data[std::strcspn(path.data, "\r\n")] = '\0';
        if (proc_file(prf, path.data, nullptr) != 0) {
            report_failure(path.data);
            return 1;
        }
    }
    if (std::ferror(list.get()) != 0) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    return 0;
}

// The request's cases compared with known answers, read and checked whole first; the response
// is written either way.
int run_single_expected(const tls_prf_set& prf, const command_line& cmd) {
    if (names_same_file(cmd.first, cmd.expected)) {
        std::fprintf(stderr, "Request and expected results are the same file: %s\n", cmd.expected);
        return 1;
    }
    case_answers theirs;
    if (!read_answer_file({cmd.expected}, theirs)) {
        return 1;
    }
    case_comparison comparison(theirs);
    const int result = proc_file(prf, cmd.first, cmd.second, {stdout, &comparison, cmd.expected});
    if (result != 0) {
        report_failure(cmd.first);
    }
    if (result < 0) {
        return 1; // nothing was read, or nothing written
    }
    // The tool's answers compared, and how many of them came from outside the module.
    const pass_count count = report_comparison(comparison, stdout, cases_answered_outside(prf));
    print_pass_count(stdout, count);
    print_outside_count(stdout, count);
    return result == 0 && count.failed == 0 ? 0 : 1;
}

int run_single(const tls_prf_set& prf, const command_line& cmd) {
    if (cmd.expected != nullptr) {
        return run_single_expected(prf, cmd);
    }
    if (proc_file(prf, cmd.first, cmd.second) != 0) {
        report_failure(cmd.first);
        return 1;
    }
    return 0;
}

// What a comparison or a check writes beside its lines.
struct report_options {
    const char* verdict = nullptr;  // --verdict FILE, beside --acvp ... --expected
    bool show_expected = false;     // --show-expected, beside --verdict
    const char* verdicts = nullptr; // --verdicts DIR, beside --known-answers and --self-check
    const char* junit = nullptr;    // --junit FILE, the same
};

// An option that may stand anywhere from its first place on: its spellings, and what takes its
// value (null for a flag, which sets `flag`).
struct loose_option {
    std::array<const char*, 2> spellings;
    std::size_t first;                     // the first argument it may be
    std::function<void(const char*)> take; // null for a flag
    bool* flag = nullptr;
    bool given = false;
};

// Takes the options of `table` out of `args`, each at most once. Null, or what is wrong:
// "Missing parameter" or "Too many parameters".
const char* take_loose_options(std::vector<char*>& args, std::span<loose_option> table) {
    std::vector<char*> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto found = std::find_if(table.begin(), table.end(), [&](const loose_option& o) {
            return i >= o.first &&
                   std::any_of(o.spellings.begin(), o.spellings.end(), [&](const char* s) {
                       return s != nullptr && is_option(args[i], s);
                   });
        });
        if (found == table.end()) {
            rest.push_back(args[i]);
            continue;
        }
        if (found->given) {
            return "Too many parameters";
        }
        found->given = true;
        if (!found->take) {
            *found->flag = true;
        } else if (i + 1 == args.size()) {
            return "Missing parameter";
        } else {
            found->take(args[++i]);
        }
    }
    args = std::move(rest);
    return nullptr;
}

// The module options (-provider NAME, -provider-path DIR, -propquery Q, as openssl(1) spells
// them, or with two dashes) anywhere on the command line, and the report options anywhere after
// the mode's option, taken out of `args`.
const char* take_options(std::vector<char*>& args, module_choice& choice, report_options& r) {
    const auto into = [](auto& field) { return [&field](const char* v) { field = v; }; };
    std::array<loose_option, 7> table = {{
        {{"-provider", "--provider"}, 1, into(choice.name)},
        {{"-provider-path", "--provider-path"}, 1, into(choice.path)},
        {{"-propquery", "--propquery"}, 1, into(choice.propquery)},
        {{"--verdict", nullptr}, 2, into(r.verdict)},
        {{"--verdicts", nullptr}, 2, into(r.verdicts)},
        {{"--junit", nullptr}, 2, into(r.junit)},
        {{"--show-expected", nullptr}, 2, nullptr, &r.show_expected},
    }};
    return take_loose_options(args, table);
}

// The option of `r` that the mode does not take, or null.
const char* misplaced_report_option(const report_options& r, const command_line& cmd) {
    const bool acvp_compared = cmd.mode == run_mode::acvp && cmd.expected != nullptr;
    const bool check = cmd.mode == run_mode::known_answers || cmd.mode == run_mode::self_check;
    if (r.verdict != nullptr && cmd.mode == run_mode::acvp && !acvp_compared) {
        return "--verdict (it needs --expected EXPECTED.json)";
    }
    if (r.verdict != nullptr && !acvp_compared) {
        return "--verdict";
    }
    if (r.show_expected && r.verdict == nullptr) {
        return "--show-expected";
    }
    if (r.verdicts != nullptr && !check) {
        return "--verdicts";
    }
    if (r.junit != nullptr && !check) {
        return "--junit";
    }
    return nullptr;
}

// Why FIPS mode could not be entered, after the library's reasons (when it gave any).
void report_start_fault(const fips_start& start, const module_choice& choice) {
    const int reasons = dump_error_queue();
    const std::string& name = choice.name;
    std::string why;
    switch (start.fault) {
    case start_fault::not_loaded:
        why = ": no provider named " + name + " could be loaded" +
              (reasons > 0 ? " (the library's reasons are above)" : "");
        break;
    case start_fault::error_state:
        why = ": provider " + name + " is in its error state";
        break;
    case start_fault::no_tls_kdf:
    case start_fault::not_fips:
        // Where a fetch with fips=yes found another provider's, the module may lack fips=yes or
        // stand behind a second FIPS provider that the library takes first: said as it is.
        why = ": provider " + name +
              (start.fault == start_fault::no_tls_kdf ? " serves no TLS KDF"
               : start.served_by.empty()
                   ? " serves the TLS KDFs without fips=yes"
                   : " provides the TLS KDFs, but a fetch with fips=yes takes provider " +
                         start.served_by + "'s");
        if (!choice.propquery.empty()) {
            why += " under the property query " + choice.propquery;
        }
        if (!start.served_by.empty()) {
            why += " (provider " + start.served_by + " serves them with fips=yes: to test it, " +
                   "give -provider " + start.served_by + ")";
        }
        break;
    case start_fault::query_left_nothing:
        // The module is found; the query is the user's to change.
        std::fprintf(stderr,
                     "tls-kdf-vectors: FIPS mode could not be entered: the property query %s "
                     "leaves none of the TLS KDFs of provider %s (it serves them with fips=yes "
                     "alone)\n",
                     choice.propquery.c_str(), name.c_str());
        return;
    case start_fault::query_contradicts:
        std::fprintf(stderr,
                     "tls-kdf-vectors: FIPS mode could not be entered: the property query %s "
                     "contradicts fips=yes, which every fetch from the module under test "
                     "carries\n",
                     choice.propquery.c_str());
        return;
    default:
        why =
            reasons > 0 ? ": the library's reasons are above" : ", and the library gave no reason";
        break;
    }
    std::fprintf(stderr,
                 "tls-kdf-vectors: FIPS mode could not be entered%s; check that OPENSSL_CONF and "
                 "OPENSSL_MODULES select a FIPS provider (manual, section FIPS MODE; in a source "
                 "tree, export build/fips.env)\n",
                 why.c_str());
}

int run(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    module_choice choice;
    report_options reports;
    if (const char* wrong = take_options(args, choice, reports)) {
        std::puts(wrong);
        return status_usage;
    }
    command_line cmd = parse_command_line(static_cast<int>(args.size()), args.data());
    if (const char* option = cmd.mode == run_mode::invalid || cmd.mode == run_mode::missing ||
                                     cmd.mode == run_mode::too_many
                                 ? nullptr
                                 : misplaced_report_option(reports, cmd)) {
        cmd = {run_mode::invalid, option};
    }
    // The command line is read whole before any module is loaded: a fault of its own is never
    // reported as the module's.
    switch (cmd.mode) {
    case run_mode::invalid:
        std::printf("Invalid parameter: %s\n", cmd.first);
        return status_usage;
    case run_mode::missing:
        std::puts("Missing parameter");
        return status_usage;
    case run_mode::too_many:
        std::puts("Too many parameters");
        return status_usage;
    default:
        break;
    }
    // Help and version need no FIPS provider; everything else enters FIPS mode first.
    if (cmd.mode == run_mode::help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (cmd.mode == run_mode::version) {
        std::printf("tls-kdf-vectors %s\n%s\n", TLS_KDF_VERSION, OpenSSL_version(OPENSSL_VERSION));
        return 0;
    }
    // Generated sets take nothing from the module: they need none.
    if (cmd.mode == run_mode::generate) {
        return run_generate(cmd.first, cmd.second,
                            {cmd.seed, cmd.domain.value_or(draw_domain::nist)});
    }
    fips_run run;
    if (const fips_start start = start_fips_run(run, choice); !start) {
        report_start_fault(start, choice);
        return 1;
    }
    // The checks name the module they checked, for the lab's records, in their reports too.
    check_reports checks{reports.verdicts, reports.junit, {}, {}, {}};
    if (cmd.mode == run_mode::known_answers || cmd.mode == run_mode::registration ||
        cmd.mode == run_mode::self_check) {
        const std::string fingerprint = module_fingerprint(run);
        std::fprintf(stderr, "%s\n", fingerprint.c_str());
        checks.properties.emplace_back("module", printable(fingerprint));
    }
    switch (cmd.mode) {
    case run_mode::single:
        return run_single(run.prf, cmd);
    case run_mode::acvp:
        return run_acvp(run, cmd.first, cmd.second, cmd.expected,
                        {reports.verdict, reports.show_expected});
    case run_mode::known_answers:
        return run_known_answers(run, cmd.first, std::move(checks));
    case run_mode::registration:
        return run_registration(run, cmd.first);
    case run_mode::self_check:
        return run_self_check(run, cmd.first, {cmd.seed, cmd.domain.value_or(draw_domain::whole)},
                              std::move(checks));
    default:
        return run_list(run.prf, cmd.first);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would be taken by the next file opened (a temporary response
    // as standard output, say); /dev/null read-only holds its place, and writes to it fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) {
            return 1;
        }
    }
    // A trace kept in a file or a pipe is written in large pieces (the C library would use 4 KiB);
    // a terminal still gets each line as it comes. Static: stdout is flushed after main returns.
    static char stdout_buffer[1 << 16];
    if (isatty(STDOUT_FILENO) == 0) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Whatever the run held is released on the way here, its temporary file with it.
        std::fputs("Out of memory\n", stderr);
    } catch (const std::exception& e) {
        // A fault that no part of the run expected: one line, never an abort.
        std::fprintf(stderr, "tls-kdf-vectors: %s\n", e.what());
    } catch (...) {
        std::fputs("tls-kdf-vectors: an unexpected fault ended the run\n", stderr);
    }
    // Lost output (the trace, the messages, a list's failure line) is a failure, told where it
    // can still be read.
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "Cannot write standard output: %s\n",
                     std::strerror(flushed ? EIO : errno));
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

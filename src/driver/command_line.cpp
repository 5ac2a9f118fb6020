/*
 * Turns the program's arguments into a command_line and prints the help, both from one table of
 * options. read_command_line passes over the arguments twice: mode_of finds the mode first,
 * because the mode decides which options and how many plain arguments are accepted, then the main
 * loop checks each argument and lets the row's taker store its value. Argument counts and options
 * that need another are checked once the loop is done. An empty string means success; otherwise
 * the text names the fault, and the command_line may already be partly filled.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include <strings.h>

namespace {

// A seed in decimal digits alone, below 2^64.
std::optional<std::uint64_t> seed_of(const char* text) {
    std::uint64_t n = 0;
    const char* end = text + std::strlen(text);
    const auto [at, err] = std::from_chars(text, end, n);
    // from_chars takes no sign or leading space and stops at the first character that is no digit,
    // so "12x" leaves `at` short of the end. 18446744073709551616 is out of range and sets err.
    if (*text == '\0' || err != std::errc() || at != end) {
        return std::nullopt;
    }
    return n;
}

// Takers of a value into a field of the command line.
template <const char* command_line::*field> bool text_into(command_line& cmd, const char* value) {
    // Only the pointer is kept, so the argument's text must outlive the command line.
    cmd.*field = value;
    return true;
}

// The unused parameter gives flags the same signature as the takers of values, so one table column
// holds both.
template <bool command_line::*field> bool set_flag(command_line& cmd, const char* /*none*/) {
    cmd.*field = true;
    return true;
}

// A bad value leaves the seed empty and returns false, which read_command_line turns into a fault
// that quotes seed_values.
bool take_seed(command_line& cmd, const char* value) {
    cmd.seed = seed_of(value);
    return cmd.seed.has_value();
}

bool take_domain(command_line& cmd, const char* value) {
    cmd.domain = domain_named(value);
    return cmd.domain.has_value();
}

// What the values an option takes are, for a value it does not take.
constexpr char seed_values[] = "a decimal number from 0 to 18446744073709551615";
constexpr char domain_values[] = "nist or whole";

// These sets are bit masks: an option belongs to a mode when the two masks share a bit.
constexpr mode_set compared = modes_of({run_mode::single, run_mode::acvp});
constexpr mode_set checks = modes_of({run_mode::known_answers, run_mode::self_check});
constexpr mode_set reported =
    modes_of({run_mode::known_answers, run_mode::self_check, run_mode::audit});
constexpr mode_set draws = modes_of({run_mode::generate, run_mode::self_check});

// A row with `starts` set is a mode's option. `least` and `most` bound its plain arguments, and
// `modes` holds just its own bit, which print_help uses to pick the options shown beside it.
constexpr option_row mode_row(std::array<const char*, 2> spellings, const char* value,
                              run_mode mode, int least, int most, const char* help) {
    return {.spellings = spellings,
            .value = value,
            .help = help,
            .starts = mode,
            .least = least,
            .most = most,
            .modes = modes_of({mode})};
}

// `values` is left unset here, so a refused value would be reported alone, without a list of what
// is accepted.
constexpr option_row value_row(const char* spelling, const char* value, mode_set modes,
                               bool (*take)(command_line&, const char*), const char* help,
                               const char* needs = nullptr) {
    return {.spellings = {spelling, nullptr},
            .value = value,
            .take = take,
            .needs = needs,
            .help = help,
            .modes = modes};
}

// The module's options, as openssl(1) spells them (or with two dashes), for every mode.
constexpr option_row module_row(std::array<const char*, 2> spellings, const char* value,
                                bool (*take)(command_line&, const char*), const char* help) {
    // The every_mode mask also steers the help: such options are gathered in one block after the
    // modes instead of being repeated on each mode's line.
    return {
        .spellings = spellings, .value = value, .take = take, .help = help, .modes = every_mode};
}

// Help and version end the run before anything else is done: what follows them is not read.
constexpr int rest_unread = 1 << 30;

// Row order is the order of the help, and --version must remain the last mode, since print_help
// closes the synopsis bracket there. Rows are told apart by address, so code that looks them up
// must point into this array and not at a copy. An option with no `value` is a flag and consumes
// no further argument.
const option_row table[] = {
    mode_row({"-d"}, "LIST", run_mode::list, 1, 1,
             "list mode: one request path per line, relative to the current directory; the first "
             "request file that fails ends the run (no arguments: the list ./req.txt)"),
    mode_row({"-f"}, "REQUEST [RESPONSE]", run_mode::single, 1, 2,
             "one request file, into RESPONSE when it is given"),
    mode_row({"--acvp"}, "REQUEST.json RESPONSE.json", run_mode::acvp, 2, 2,
             "an ACVP vector set file (kdf-components/tls/1.0, TLS-v1.2/KDF/RFC7627 and "
             "TLS-v1.3/KDF/RFC8446; one vector set or an array of any of them); RESPONSE.json - "
             "is standard output"),
    mode_row({"--known-answers"}, "[DIR]", run_mode::known_answers, 0, 1,
             "check the loaded FIPS module against every known-answer set in DIR and below "
             "(folders of prompt.json and expectedResults.json, or NAME.req beside NAME.rsp; "
             "default: NIST's samples installed with the tool); a line per set, \"NAME: N tests, "
             "P passed, F failed\"; writes no file but the reports asked for (--verdicts, "
             "--junit)"),
    mode_row({"--registration"}, "[FILE]", run_mode::registration, 0, 1,
             "the ACVP registration of the TLS KDFs the loaded module serves, probed, to FILE or "
             "standard output"),
    mode_row({"--generate"}, "REGISTRATION DIR", run_mode::generate, 2, 2,
             "DIR (new, or an empty folder) made the tree of vector sets for the registration (- "
             "reads standard input) and request-file pairs, answers from an independent reference "
             "(Nettle), and generated-by.json (seed, domain, version, registration); same seed "
             "and version, same files; the tree appears by one rename, whole or not at all"),
    mode_row({"--self-check"}, "[REGISTRATION]", run_mode::self_check, 0, 1,
             "both (the loaded module's own registration where none is given), then the module "
             "checked against them; writes no file but the reports asked for"),
    mode_row({"--explain"}, "PROMPT.json RESPONSE.json [VALIDATION.json]", run_mode::explain, 2, 3,
             "why a response fails, offline (a prompt named NAME.req is a request file, its "
             "response a response file): every test of the prompt answered by the independent "
             "reference (Nettle), each field of the response that differs named with how far it "
             "is right, a line per set, and where the failures lie (the simplest rule over the "
             "tests' parameters that holds for every failing test and no passing one, what the "
             "failing tests share, a map of the lengths); with the server's VALIDATION.json on "
             "that response, a line for each test where the server and the reference disagree; "
             "loads no module"),
    mode_row({"--audit"}, nullptr, run_mode::audit, 0, 0,
             "the module's own word: each service of the TLS KDFs the tool calls, approved and "
             "not, derived through the module on a fresh context, a reset one, a duplicate and "
             "with each per-context check it accepts turned off; a line a probe, what its "
             "approved-service indicator said, each value against the reference (Nettle), and a "
             "finding where the module does not do what FIPS 140-3 asks"),
    mode_row({"-h", "--help"}, nullptr, run_mode::help, 0, rest_unread, "this text"),
    mode_row({"--version"}, nullptr, run_mode::version, 0, rest_unread,
             "the tool's version and the OpenSSL version it runs on"),
    value_row("--expected", "EXPECTED", compared, text_into<&command_line::expected>,
              "compare every answer with known answers: beside -f an answer file in the response "
              "format (by its group headers and COUNT), beside --acvp NIST's expected results; "
              "one line per case or test that differs, naming its first answer that differs, "
              "then \"N passed, M failed\" (on standard error when the response goes to standard "
              "output)"),
    {.spellings = {"--verdict"},
     .value = "FILE",
     .take = text_into<&command_line::verdict>,
     .needs = "--expected",
     .help = "each vector set's verdict as NIST's server writes it (validation.json); beside "
             "--explain, the reference's verdict on the response, NIST's reasons and, with "
             "--show-expected, the expected values of a production session, offline",
     .modes = modes_of({run_mode::acvp, run_mode::explain}),
     .needs_in = modes_of({run_mode::acvp})},
    {.spellings = {"--show-expected"},
     .take = set_flag<&command_line::show_expected>,
     .needs = "--verdict",
     .help = "the verdict gives the expected and provided values of the fields that differ; "
             "beside --explain, each line of a field that differs gives them",
     .modes = modes_of({run_mode::acvp, run_mode::explain}),
     .needs_in = modes_of({run_mode::acvp})},
    {.spellings = {"--seed"},
     .value = "N",
     .take = take_seed,
     .values = seed_values,
     .help = "the draw's seed (decimal, below 2^64); same seed and version, same sets",
     .modes = draws},
    {.spellings = {"--domain"},
     .value = "nist|whole",
     .take = take_domain,
     .values = domain_values,
     .help = "nist (--generate's default): what NIST's server sends for the registration; whole "
             "(--self-check's default): that, and every key block length and TLS 1.3 value "
             "length of the domain once",
     .modes = draws},
    value_row("--verdicts", "DIR", checks, text_into<&command_line::verdicts>,
              "DIR (new, or an empty folder) with each vector set's validation.json at the set's "
              "place"),
    value_row("--junit", "FILE", reported, text_into<&command_line::junit>,
              "a JUnit XML report, a suite per set, a case per test, the module (and the seed and "
              "domain) as properties; reports are never written over a file the run reads, and "
              "appear together"),
    module_row({"-provider", "--provider"}, "NAME", text_into<&command_line::provider>,
               "the module under test: the provider as the configuration names it (default fips), "
               "or NAME.so where no configuration does"),
    module_row({"-provider-path", "--provider-path"}, "DIR",
               text_into<&command_line::provider_path>, "where the library looks for NAME.so"),
    module_row({"-propquery", "--propquery"}, "Q", text_into<&command_line::propquery>,
               "a property query for every fetch, beside fips=yes (a query against fips=yes is "
               "refused)"),
};

// An option with one spelling has null in the second place, which strcasecmp must not be given.
bool spelt(const option_row& row, const char* arg) {
    return std::any_of(row.spellings.begin(), row.spellings.end(),
                       [&](const char* s) { return s != nullptr && strcasecmp(s, arg) == 0; });
}

// The row that `arg` spells (options are matched whole, letter case aside), or null.
const option_row* row_of(const char* arg) {
    for (const option_row& row : table) {
        if (spelt(row, arg)) {
            return &row;
        }
    }
    return nullptr;
}

std::string invalid(std::string_view what) {
    std::string fault = "Invalid parameter: ";
    fault += what;
    return fault;
}

// The mode's row: the first mode option, which only options may precede. Null with `fault` set
// where a plain argument stands before it; null with no fault where there is none (list mode).
const option_row* mode_of(int argc, char** argv, std::string& fault) {
    // Only the mode is settled here. Options before it are stepped over without checking that they
    // suit the mode or have their value; the main loop of read_command_line does that.
    for (int i = 1; i < argc; ++i) {
        const option_row* row = row_of(argv[i]);
        if (row == nullptr) {
            fault = invalid(argv[i]);
            return nullptr;
        }
        if (row->starts) {
            return row;
        }
        // Without this step, a value that spells a mode's option would be taken for the mode, and
        // an ordinary value would be refused as a plain argument.
        if (row->value != nullptr) {
            ++i; // its value, whatever it looks like
        }
    }
    return nullptr;
}

// A lone "-" is no option, as some modes take it for standard input or output.
bool looks_like_an_option(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0';
}

} // namespace

std::span<const option_row> option_table() {
    return table;
}

std::string read_command_line(int argc, char** argv, command_line& cmd) {
    std::string fault;
    const option_row* mode = mode_of(argc, argv, fault);
    if (!fault.empty()) {
        return fault;
    }
    // This row stands outside the table, so no argument can match it. It gives a run without a
    // mode option the same checks as the others, with no plain arguments allowed.
    static const option_row list_mode = mode_row({}, nullptr, run_mode::list, 0, 0, "");
    if (mode == nullptr) {
        mode = &list_mode;
    }
    cmd.mode = *mode->starts;
    // The request-file modes take the argument after their option as their file, whatever it
    // spells; the tool's own modes take no file named like an option of theirs.
    const bool request_files = cmd.mode == run_mode::list || cmd.mode == run_mode::single;
    std::vector<const option_row*> given;
    std::vector<const char*> plain;
    // List mode by default has no option to wait for, so it counts as seen from the start.
    bool mode_seen = mode == &list_mode;
    for (int i = 1; i < argc; ++i) {
        const option_row* row = row_of(argv[i]);
        // Only the first meeting with the mode's option enters here. In "-f a -f b" the first -f
        // takes a, and the second falls through to the refusal of a second mode.
        if (row == mode && !mode_seen) {
            mode_seen = true;
            // Options before --help or --version have been checked and taken by now; those after
            // it are never looked at.
            if (mode->most == rest_unread) {
                break;
            }
            // With nothing after the option, no file is added and the count check below the loop
            // answers "Missing parameter".
            if (request_files && i + 1 < argc) {
                plain.push_back(argv[++i]);
            }
            continue;
        }
        if (row == nullptr) {
            // A plain argument, only after the mode's option.
            const bool unknown = std::string_view(argv[i]).starts_with("--");
            // In the tool's own modes a mistyped option such as --sed is thus reported and not
            // taken as a file name. After -f a, the same word would become the response file.
            if (unknown && !request_files) {
                return invalid(argv[i]) + " (no such option)";
            }
            if (static_cast<int>(plain.size()) < mode->most) {
                plain.push_back(argv[i]);
                continue;
            }
            // No room is left. After "-f a b", a further "-x" is called an unknown option, while
            // "c" or a lone "-" gives "Too many parameters".
            return looks_like_an_option(argv[i]) ? invalid(argv[i]) + " (no such option)"
                                                 : "Too many parameters";
        }
        if (row->starts) {
            return invalid(argv[i]); // a second mode
        }
        // The fault names the first spelling, which may differ from the one typed.
        if ((row->modes & modes_of({cmd.mode})) == 0) {
            return invalid(row->spellings[0]);
        }
        // Comparing rows and not text makes -provider and --provider the same option, so giving
        // both is refused too.
        if (std::find(given.begin(), given.end(), row) != given.end()) {
            return invalid(row->spellings[0]) + " (given twice)";
        }
        given.push_back(row);
        const char* value = nullptr;
        // The next argument is the value even when it spells an option: in "--seed --domain", the
        // seed is "--domain" and is refused.
        if (row->value != nullptr) {
            if (i + 1 == argc) {
                return "Missing parameter";
            }
            value = argv[++i];
        }
        // A flag takes no value, and is never refused.
        if (!row->take(cmd, value) && value != nullptr) {
            // For instance "--seed 12x" gives "Invalid parameter: --seed 12x (a decimal number
            // from 0 to 18446744073709551615)".
            return row->values == nullptr ? invalid(value)
                                          : invalid(std::string(row->spellings[0]) + " " + value) +
                                                " (" + row->values + ")";
        }
    }
    // Checked only after the loop, because options may stand between the plain arguments.
    if (static_cast<int>(plain.size()) < mode->least) {
        return "Missing parameter";
    }
    // Default list mode has no plain arguments, so these fields keep what the caller put in them.
    if (mode != &list_mode) {
        cmd.first = plain.empty() ? nullptr : plain[0];
        cmd.second = plain.size() > 1 ? plain[1] : nullptr;
        cmd.third = plain.size() > 2 ? plain[2] : nullptr;
    }
    // This waits until every option is known, so an option may stand before the one it needs.
    // needs_in limits the demand by mode: --verdict needs --expected beside --acvp but not beside
    // --explain.
    for (const option_row* row : given) {
        const option_row* needed =
            row->needs != nullptr && (row->needs_in & modes_of({cmd.mode})) != 0
                ? row_of(row->needs)
                : nullptr;
        if (needed != nullptr && std::find(given.begin(), given.end(), needed) == given.end()) {
            // "--acvp a b --verdict v" ends here with "Invalid parameter: --verdict (it needs
            // --expected EXPECTED)". The option needed must itself take a value, because its value
            // text is appended without a test for null.
            std::string what = row->spellings[0];
            what += " (it needs ";
            what += needed->spellings[0];
            what += ' ';
            what += needed->value;
            what += ')';
            return invalid(what);
        }
    }
    return {};
}

namespace {

constexpr std::size_t help_width = 88;
constexpr std::size_t help_indent = 24;

// The option as the synopsis shows it: its first spelling and what it takes.
std::string shown(const option_row& row) {
    std::string s = row.spellings[0];
    if (row.value != nullptr) {
        s += ' ';
        s += row.value;
    }
    return s;
}

// `[OPTION [WHAT NEEDS IT]]`: an option and, inside its brackets, those that need it.
std::string bracketed(const option_row& row, mode_set mode) {
    std::string s(1, '[');
    s += shown(row);
    // Calls itself for each dependent option, so beside --acvp the result is "[--expected EXPECTED
    // [--verdict FILE [--show-expected]]]". `row` must be an element of the table for the address
    // test to match, and the needs must not form a circle, or this would not end.
    for (const option_row& inner : table) {
        if (inner.needs != nullptr && row_of(inner.needs) == &row && (inner.modes & mode) != 0 &&
            (inner.needs_in & mode) != 0) {
            s += ' ';
            s += bracketed(inner, mode);
        }
    }
    return s + "]";
}

// Words laid out in lines of at most help_width, the first after `lead`, the others indented.
void print_wrapped(std::FILE* out, std::string lead, const std::vector<std::string>& words,
                   std::size_t indent) {
    std::string line = std::move(lead);
    bool empty = line.empty();
    for (const std::string& word : words) {
        // The 1 is the joining space. Words are never split: one longer than the width gets a line
        // to itself and runs over.
        if (!empty && line.size() + 1 + word.size() > help_width) {
            std::fprintf(out, "%s\n", line.c_str());
            line.assign(indent, ' ');
            // The new line holds only its indent, so the next word must follow without a further
            // space.
            empty = true;
        }
        if (!empty) {
            line += ' ';
        }
        line += word;
        empty = false;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // find gives npos after the last space; the minimum turns that into the end of the text.
        // Runs of spaces yield no empty words.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            words.emplace_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

} // namespace

void print_help(std::FILE* out, const char* tail) {
    // The synopsis: a line per mode with the options it takes, then those every mode takes.
    const std::string synopsis_lead = "Usage: tls-kdf-vectors [";
    // As many blanks as the lead is long, 24, so the "|" of each later mode stands under the first
    // mode's option.
    const std::string mode_indent(synopsis_lead.size(), ' ');
    bool first_mode = true;
    for (const option_row& row : table) {
        if (!row.starts) {
            continue;
        }
        std::string head = row.spellings[0];
        for (std::size_t i = 1; i < row.spellings.size() && row.spellings[i] != nullptr; ++i) {
            head += " | ";
            head += row.spellings[i];
        }
        std::vector<std::string> words = {head};
        if (row.value != nullptr) {
            words.push_back(row.value);
        }
        for (const option_row& o : table) {
            // An option that needs another in this mode is left out here because bracketed shows
            // it inside the one it needs. Beside --explain, --verdict needs nothing and so gets
            // brackets of its own.
            const bool nested = o.needs != nullptr && (o.needs_in & row.modes) != 0;
            if (!o.starts && !nested && o.modes != every_mode && (o.modes & row.modes) != 0) {
                words.push_back(bracketed(o, row.modes));
            }
        }
        const bool last_mode = row.starts == run_mode::version;
        // Closes the bracket opened in synopsis_lead, on the last word so that wrapping cannot
        // part them.
        if (last_mode) {
            words.back() += ']';
        }
        std::string lead = first_mode ? synopsis_lead : mode_indent + "| ";
        // The first word is joined to the lead here, since print_wrapped would put a space after a
        // lead that is not empty.
        lead += words.front();
        words.erase(words.begin());
        print_wrapped(out, std::move(lead), words, mode_indent.size() + 2);
        first_mode = false;
    }
    std::vector<std::string> shared;
    for (const option_row& o : table) {
        if (o.modes == every_mode) {
            shared.push_back(bracketed(o, every_mode));
        }
    }
    // Needs at least one option that every mode takes: front() and begin() + 1 are not valid on an
    // empty vector.
    print_wrapped(out, mode_indent + shared.front(), {shared.begin() + 1, shared.end()},
                  mode_indent.size());
    std::fputs("\nComputes the TLS master secret and key block of every case of TLS KDF "
               "test-vector\nrequest files with the TLS PRF of OpenSSL in FIPS mode, and writes "
               "the response files;\nanswers ACVP vector sets of the TLS KDFs (TLS 1.0 to 1.3) "
               "from the same library.\n\n",
               out);
    // A line or more per option: its spellings and value, then its help.
    for (const option_row& row : table) {
        std::string label = "  ";
        for (std::size_t i = 0; i < row.spellings.size() && row.spellings[i] != nullptr; ++i) {
            label += i == 0 ? "" : ", ";
            label += row.spellings[i];
        }
        if (row.value != nullptr) {
            label += ' ';
            label += row.value;
        }
        if (row.needs != nullptr) {
            label += " (with ";
            label += row.needs;
            // Beside the modes in which it needs it, where those are not all that take it.
            const char* beside = " beside ";
            for (const option_row& m : table) {
                // The modes are listed only when the option is also taken in some mode where it
                // needs nothing. --verdict thus reads "(with --expected beside --acvp)".
                if (m.starts && (m.modes & row.needs_in & row.modes) != 0 &&
                    (row.modes & ~row.needs_in) != 0) {
                    label += beside;
                    label += m.spellings[0];
                    beside = ", ";
                }
            }
            label += ')';
        }
        // A label of up to 23 characters shares its line with the help, as "  --registration
        // [FILE]" just does. A longer one is printed alone, and the help starts on the next line
        // under blanks.
        if (label.size() + 1 > help_indent) {
            std::fprintf(out, "%s\n", label.c_str());
            label.clear();
        }
        label.resize(help_indent, ' ');
        // The lead is cut to 23 characters because print_wrapped adds one space before the first
        // word, which then starts at the same column as the wrapped lines.
        print_wrapped(out, label.substr(0, help_indent - 1), words_of(row.help), help_indent);
    }
    std::fputs("Options are matched whole, without regard to letter case, and stand in any order;\n"
               "a mode's plain arguments follow its option.\n",
               out);
    // The caller's text is written as it stands, not used as a format, so percent signs in it need
    // no doubling.
    std::fputs(tail, out);
}

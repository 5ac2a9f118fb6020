// Command line, list mode, single-file mode and the start in FIPS mode.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/command_line.h"
#include "fips_config.h"
#include "tool_runner.h"

namespace {

// A request that fails at its first line, and one that the tool processes to its end.
const std::string bad_request = "[TLS 1.0/1.1]\n";
// Its response is identical to the request, so tests compare the written file with this same
// string.
const std::string good_request = "# comment\n\n";

// Arguments of one run with the exact standard output and exit status it must give; the tests
// using it also require standard error to be empty.
struct command_case {
    std::vector<std::string> args;
    std::string out;
    // 255 means that the list file could not be opened, 2 a fault in the command line, 1 a failure
    // in processing, and 0 success.
    int status;
};

// Without arguments the tool runs in list mode and reads req.txt, which this directory lacks,
// hence the 255 of the first case. The "%s%n%x" case requires an argument to be echoed literally,
// not used as a format string.
TEST(CommandLine, MessagesAndStatuses) {
    const command_case cases[] = {
        {{}, "Cannot open req list file\n", 255},
        {{"-f"}, "Missing parameter\n", 2},
        {{"-d"}, "Missing parameter\n", 2},
        {{"-F"}, "Missing parameter\n", 2},
        {{"-fx", "a"}, "Invalid parameter: -fx\n", 2},
        {{"-x"}, "Invalid parameter: -x\n", 2},
        {{"%s%n%x"}, "Invalid parameter: %s%n%x\n", 2},
        {{"-d", "no-such-list"}, "Cannot open req list file\n", 255},
        {{"-D", "empty.txt"}, "", 0},
        {{"-d", "empty.txt", "extra"}, "Too many parameters\n", 2},
        {{"-f", "req/bad.req", "out.rsp"},
         "step=0 ibuf=[TLS 1.0/1.1]\nInvalid preamble item: [TLS 1.0/1.1]\n\n"
         ">>> Processing failed for: req/bad.req <<<\n",
         1},
        {{"-F", "req/good.req", "out.rsp"}, "step=0 ibuf=# comment\nstep=0 ibuf=\n", 0},
        {{"-F", "req/good.req", "other.rsp", "extra"}, "Too many parameters\n", 2},
        {{"-f", "req/good.req", ""},
         "Cannot open file: , No such file or directory\n"
         ">>> Processing failed for: req/good.req <<<\n",
         1},
        {{"-d", "."}, "Cannot open req list file\n", 255},
    };
    for (const command_case& c : cases) {
        // A new directory for each case keeps a response written by one run from being seen in the
        // next.
        const scratch_dir dir;
        dir.write("empty.txt", "");
        dir.write("req/bad.req", bad_request);
        dir.write("req/good.req", good_request);
        std::ostringstream name;
        for (const auto& a : c.args) {
            // The quotes keep an empty argument visible in the trace of a failure.
            name << '"' << a << "\" ";
        }
        SCOPED_TRACE(name.str());
        const tool_run r = run_tool(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // The response file appears as soon as processing starts, so bad.req leaves an out.rsp as
        // well, although its run ends with status 1. A command line refused for its extra argument
        // must not create other.rsp.
        const bool processed = c.args.size() >= 3 && c.args[2] == "out.rsp";
        EXPECT_EQ(dir.exists("out.rsp"), processed);
        EXPECT_FALSE(dir.exists("other.rsp"));
    }
}

// Standard output that cannot be written (the trace, the messages) fails a run that would
// have succeeded, and says so on standard error; the response is written all the same.
TEST(CommandLine, StandardOutputThatCannotBeWritten) {
    const scratch_dir dir;
    dir.write("req/good.req", good_request);
    // On Linux, /dev/full fails every write with "No space left on device", which stands in here
    // for a full disk behind standard output.
    tool_run r = run_tool_appending(dir.path(), {"-f", "req/good.req", "out.rsp"}, "/dev/full");
    EXPECT_EQ(r.err, "Cannot write standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("out.rsp"), "# comment\n\n");
    r = run_tool_appending(dir.path(), {"--help"}, "/dev/full");
    EXPECT_EQ(r.err, "Cannot write standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    // A failure keeps its own status.
    r = run_tool_appending(dir.path(), {"-x"}, "/dev/full");
    EXPECT_EQ(r.err, "Cannot write standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
}

// Help and version work where FIPS mode cannot be entered.
TEST(CommandLine, HelpAndVersionNeedNoFipsProvider) {
    const scratch_dir dir;
    dir.write("modules/.keep", "");
    const std::vector<env_change> no_provider = {
        {"OPENSSL_CONF", std::nullopt}, {"OPENSSL_MODULES", (dir.path() / "modules").string()}};
    for (const char* option : {"-h", "--help", "--HELP", "-H"}) {
        SCOPED_TRACE(option);
        const tool_run r = run_tool(dir.path(), {option}, no_provider);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with("Usage: tls-kdf-vectors ")) << r.out;
        for (const char* word : {"-d LIST", "-f REQUEST [RESPONSE]", "--version", "Exit status",
                                 "255", "man tls-kdf-vectors", "prereq/rsp/x.rsp"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
        EXPECT_TRUE(r.out.ends_with("share/doc/tls-kdf-vectors under the\ntool's prefix (in a "
                                    "source tree: README.md and doc/).\n"))
            << r.out;
        // The synopsis and the option lines name every option of the table, as it is read.
        const std::string synopsis = r.out.substr(0, r.out.find("\n\n"));
        for (const option_row& row : option_table()) {
            std::string shown = row.spellings[0];
            if (row.value != nullptr) {
                shown = shown + " " + row.value;
            }
            EXPECT_NE(synopsis.find(shown), std::string::npos) << shown;
            std::string label = std::string("\n  ") + row.spellings[0];
            if (row.spellings[1] != nullptr) {
                label = label + ", " + row.spellings[1];
            }
            EXPECT_NE(r.out.find(label), std::string::npos) << label;
        }
    }
    const tool_run v = run_tool(dir.path(), {"--Version"}, no_provider);
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("tls-kdf-vectors [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                   "OpenSSL 3\\.[^\n]+\n")))
        << v.out;
    // Anything else still needs FIPS mode first.
    EXPECT_EQ(run_tool(dir.path(), {"-d", "list.txt"}, no_provider).status, 1);
}

// The manual's synopsis names every option of the table with what it takes, as the help does.
TEST(CommandLine, TheManualsSynopsisHoldsEveryOption) {
    std::ifstream in(MANUAL_PATH);
    const std::string manual((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::size_t from = manual.find(".SH SYNOPSIS\n");
    const std::size_t to = manual.find(".SH DESCRIPTION\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The synopsis as it reads: macros, escapes, quotes and spaces left out, lower case.
    std::string synopsis;
    std::istringstream lines(manual.substr(from, to - from));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".")) {
            const std::size_t space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
                continue; // "\-" is a dash
            }
            if (c != ' ' && c != '"') {
                synopsis += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
    }
    const auto squeezed = [](std::string s) {
        std::erase(s, ' ');
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    for (const option_row& row : option_table()) {
        std::string shown = row.spellings[0];
        if (row.value != nullptr) {
            shown = shown + " " + row.value;
        }
        EXPECT_NE(synopsis.find(squeezed(shown)), std::string::npos) << shown << "\n" << synopsis;
    }
}

// The command line is read whole before any module is loaded: its faults are named as such,
// status 2, also where no provider could be loaded; an option the mode does not take is named.
// Each fault names what it found: the request-file modes (and a line whose mode cannot be told)
// say it on standard output, with their trace; the tool's other modes on standard error.
TEST(CommandLine, FaultsFoundBeforeTheModule) {
    const scratch_dir dir;
    dir.write("modules/.keep", "");
    const std::vector<env_change> no_provider = {
        {"OPENSSL_CONF", std::nullopt}, {"OPENSSL_MODULES", (dir.path() / "modules").string()}};
    struct fault {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string seed_range = " (a decimal number from 0 to 18446744073709551615)\n";
    const fault cases[] = {
        {{"--versions"}, "Invalid parameter: --versions\n", ""},
        {{"--generate", "reg.json"}, "", "Missing parameter\n"},
        {{"--generate", "reg.json", "out", "--seed"}, "", "Missing parameter\n"},
        {{"--self-check", "a", "b"}, "", "Too many parameters\n"},
        {{"--known-answers", "--domain", "nist"}, "", "Invalid parameter: --domain\n"},
        {{"--known-answers", "sets", "--seed", "1"}, "", "Invalid parameter: --seed\n"},
        {{"--known-answers", "--junt", "x"}, "", "Invalid parameter: --junt (no such option)\n"},
        {{"--registration", "--seed", "1"}, "", "Invalid parameter: --seed\n"},
        {{"--registration", "--bogus"}, "", "Invalid parameter: --bogus (no such option)\n"},
        {{"-f", "x.req", "--domain", "whole"}, "Invalid parameter: --domain\n", ""},
        {{"--acvp", "p.json", "r.json", "--seed", "1"}, "", "Invalid parameter: --seed\n"},
        {{"-d", "list.txt", "--expected", "a.rsp"}, "Invalid parameter: --expected\n", ""},
        {{"--acvp", "p.json", "r.json", "--verdict", "v.json"},
         "",
         "Invalid parameter: --verdict (it needs --expected EXPECTED)\n"},
        {{"--known-answers", "--verdict", "v.json"}, "", "Invalid parameter: --verdict\n"},
        {{"--registration", "--junit", "j.xml"}, "", "Invalid parameter: --junit\n"},
        {{"-provider"}, "Missing parameter\n", ""},
        {{"-provider", "a", "--PROVIDER", "b"}, "Invalid parameter: -provider (given twice)\n", ""},
        {{"--generate", "reg.json", "out", "--seed", "1", "--seed", "2"},
         "",
         "Invalid parameter: --seed (given twice)\n"},
        {{"--generate", "reg.json", "out", "--seed", "18446744073709551616"},
         "",
         "Invalid parameter: --seed 18446744073709551616" + seed_range},
        {{"--self-check", "--domain", "all"},
         "",
         "Invalid parameter: --domain all (nist or whole)\n"},
        // A plain argument before the mode's option is never taken for one of its files.
        {{"a.req", "-f", "b.rsp"}, "Invalid parameter: a.req\n", ""},
        {{"-f", "a.req", "--acvp", "p.json", "r.json"}, "Invalid parameter: --acvp\n", ""},
        {{"-f", "a.req", "b.rsp", "--bogus"}, "Invalid parameter: --bogus (no such option)\n", ""},
        // The response's place takes no option of the tool's.
        {{"-f", "a.req", "-d"}, "Invalid parameter: -d\n", ""},
        {{"--seed", "1", "-f", "x.req"}, "Invalid parameter: --seed\n", ""},
        {{"--verdicts", "v", "--acvp", "p.json", "r.json"}, "", "Invalid parameter: --verdicts\n"},
        {{"--expected"}, "Invalid parameter: --expected\n", ""},
        {{"--acvp", "p.json", "r.json", "--expected", "e.json", "--show-expected"},
         "",
         "Invalid parameter: --show-expected (it needs --verdict FILE)\n"},
    };
    for (const fault& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const tool_run r = run_tool(dir.path(), c.args, no_provider);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"modules"});
    }
}

// Options stand in any order the table allows, before or after the mode's option: each of these
// is taken, and so gets as far as the module, which cannot be loaded here.
TEST(CommandLine, OptionsInAnyOrder) {
    const scratch_dir dir;
    dir.write("modules/.keep", "");
    const std::vector<env_change> no_provider = {
        {"OPENSSL_CONF", std::nullopt}, {"OPENSSL_MODULES", (dir.path() / "modules").string()}};
    const std::vector<std::vector<std::string>> lines = {
        {"-provider-path", "mods"},
        {"-d", "list.txt", "--provider", "fips"},
        {"--expected", "e.rsp", "-f", "a.req"},
        {"-f", "a.req", "--expected", "e.rsp", "b.rsp"},
        {"--acvp", "p.json", "r.json", "--verdict", "v.json", "--expected", "e.json",
         "--show-expected"},
        {"--show-expected", "--verdict", "v.json", "--expected", "e.json", "--acvp", "p.json",
         "r.json"},
        {"-PROVIDER", "fips", "--known-answers", "sets", "--junit", "j.xml"},
        {"--registration", "out.json", "-provider-path", "mods"},
        {"--self-check", "--verdicts", "v"},
        {"--verdicts", "v", "--self-check"},
        {"--seed", "1", "--verdicts", "v", "--self-check"},
        {"--junit", "j.xml", "--domain", "nist", "--self-check", "reg.json", "--seed", "7"},
        // The argument after -f or -d is the request file or the list, whatever it spells; the
        // response's place takes any argument but the tool's own options; a file of the tool's
        // own modes named like an option is given as ./NAME.
        {"-f", "-d"},
        {"-d", "-f"},
        {"-f", "a.req", "--bogus"},
        {"--registration", "./--bogus"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        const tool_run r = run_tool(dir.path(), args, no_provider);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tls-kdf-vectors: FIPS mode could not be entered"), std::string::npos)
            << r.err;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"modules"});
    }
}

TEST(ListMode, ProcessesEveryFileInOrderWithCrLfOrLfLines) {
    for (const char* eol : {"\n", "\r\n"}) {
        const scratch_dir dir;
        dir.write("req/a.req", good_request);
        dir.write("x/req/b.req", "#b\n");
        // The response path is the request path with "req" turned into "rsp" in both directory and
        // extension, so x/req/b.req gives x/rsp/b.rsp. The test creates both response directories
        // beforehand.
        dir.write("rsp/.keep", "");
        dir.write("x/rsp/.keep", "");
        dir.write("req.txt", std::string("req/a.req") + eol + "x/req/b.req" + eol);
        // No arguments, so the list is the default req.txt. With CR LF lines the CR must be
        // dropped from the path, or "req/a.req\r" would not be found.
        const tool_run r = run_tool(dir.path(), {});
        EXPECT_EQ(r.status, 0);
        // Two trace lines come from a.req and one from b.req, in the order of the list.
        EXPECT_EQ(r.out, "step=0 ibuf=# comment\nstep=0 ibuf=\nstep=0 ibuf=#b\n");
        EXPECT_EQ(dir.read("rsp/a.rsp"), good_request);
        EXPECT_EQ(dir.read("x/rsp/b.rsp"), "#b\n");
    }
}

TEST(ListMode, StopsAtTheFirstFailingFile) {
    const scratch_dir dir;
    dir.write("req/a.req", good_request);
    // This file is valid and comes after the missing one, so the absence of its response can only
    // mean that the run stopped.
    dir.write("req/c.req", good_request);
    dir.write("rsp/.keep", "");
    dir.write("list", "req/a.req\nreq/missing.req\nreq/c.req\n");
    const tool_run r = run_tool(dir.path(), {"-d", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "step=0 ibuf=# comment\nstep=0 ibuf=\n"
                     "Cannot open file: req/missing.req, No such file or directory\n"
                     ">>> Processing failed for: req/missing.req <<<\n");
    // A response finished before the failure stays in place.
    EXPECT_EQ(dir.read("rsp/a.rsp"), good_request);
    EXPECT_FALSE(dir.exists("rsp/c.rsp"));
}

// A list that is the derived response of one of its own entries is never replaced by it.
TEST(ListMode, TheListIsNoResponseOfItsEntries) {
    const scratch_dir dir;
    dir.write("req/a.req", good_request);
    dir.write("req/x.req", good_request);
    const std::string list = "req/a.req\nreq/x.req\nreq/a.req\n";
    dir.write("rsp/x.rsp", list);
    const tool_run r = run_tool(dir.path(), {"-d", "rsp/x.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Request list and response are the same file: rsp/x.rsp\n"
                                ">>> Processing failed for: req/x.req <<<\n"))
        << r.out;
    EXPECT_EQ(dir.read("rsp/x.rsp"), list);
    EXPECT_EQ(dir.read("rsp/a.rsp"), good_request);
}

// Every response holding answers made outside the module says so on standard error, in list
// mode and single-file mode alike; standard output keeps only the trace and its messages.
TEST(ListMode, AnswersMadeOutsideTheModuleAreSaid) {
    const std::string tls10 = "#\n\n[TLS 1.0/1.1]\n[pre-master secret length = 384]\n"
                              "[key block length = 832]\n\nCOUNT = 0\npre_master_secret = " +
                              std::string(96, '1') +
                              "\nserverHello_random = 22\nclientHello_random = 33\nserver_random "
                              "= 44\nclient_random = 55\n\n";
    const scratch_dir dir;
    dir.write("req/a.req", tls10);
    dir.write("req/b.req", good_request);
    dir.write("rsp/.keep", "");
    dir.write("list", "req/a.req\nreq/b.req\n");
    const std::string said =
        "rsp/a.rsp: 1 case, 1 of them answered outside the module under test (the TLS 1.0/1.1 "
        "PRF)\n";
    tool_run r = run_tool(dir.path(), {"-d", "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("module: ") == 0 ? "" : r.err, said);
    EXPECT_EQ(r.out.find("outside"), std::string::npos);
    r = run_tool(dir.path(), {"-f", "req/a.req"});
    EXPECT_EQ(r.err, said);
}

TEST(ListMode, AnEmptyLineIsAnEmptyPath) {
    const scratch_dir dir;
    // The first line is reduced to an empty path, which is an error and not a line to skip. The
    // run ends there, so req/a.req need not exist.
    dir.write("list", "\r\nreq/a.req\n");
    const tool_run r = run_tool(dir.path(), {"-d", "list"});
    EXPECT_EQ(r.status, 1);
    // Two spaces stand before "<<<" because the empty path is printed between them.
    EXPECT_EQ(r.out, "No req file\n>>> Processing failed for:  <<<\n");
}

TEST(ListMode, TrailingBlanksStayInThePath) {
    const scratch_dir dir;
    // The file exists without the trailing space, so a tool that trimmed the list line would
    // succeed and fail this test.
    dir.write("req/a.req", good_request);
    dir.write("list", "req/a.req \n");
    const tool_run r = run_tool(dir.path(), {"-d", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open file: req/a.req , No such file or directory\n"
                     ">>> Processing failed for: req/a.req  <<<\n");
}

// Paths are never cut: a list line or argument of any length is one path.
TEST(Paths, LongPathsAreProcessedWhole) {
    const scratch_dir dir;
    // The path is split into a directory of 200 characters and a long file name because file
    // systems commonly limit a single name to 255 bytes, while a whole path may be longer.
    const std::string deep = std::string(200, 'd') + led_by('/', 120, 'e');
    const std::string req = "req/" + deep + ".req";
    dir.write(req, good_request);
    // The first 200 characters of deep are its directory part, so this creates the directory for
    // the derived response path.
    dir.write("rsp/" + deep.substr(0, 200) + "/.keep", "");
    dir.write("list", req + "\n");
    // Stops the test if a change to the strings above made the path too short to prove anything.
    ASSERT_GT(req.size(), 249U);

    tool_run r = run_tool(dir.path(), {"-d", "list"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("rsp/" + deep + ".rsp"), good_request);

    const std::string out = led_by('o', 300, 'x');
    // The same long request is now given on the command line, with a response name of 250
    // characters that still fits in one directory entry.
    r = run_tool(dir.path(), {"-f", req, out.substr(0, 250)});
    EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read(out.substr(0, 250)), good_request);

    // A name of 5000 characters is beyond what the system accepts. The error must come from the
    // system and repeat the path in full, which shows that it was not shortened to something that
    // could be opened.
    const std::string too_long = "req/" + std::string(5000, 'z') + ".req";
    r = run_tool(dir.path(), {"-f", too_long});
    EXPECT_EQ(r.out, "Cannot open file: " + too_long + ", File name too long\n" +
                         ">>> Processing failed for: " + too_long + " <<<\n");
}

// Each line of the FIPS refusal but the last, checked field by field against the fixed split
// of its code; the last says what to check.
void expect_error_lines(const std::string& err) {
    ASSERT_TRUE(err.ends_with("\n"));
    // The search starts before the final line break and so finds the start of the last line. If
    // there is only one line, rfind gives npos and adding 1 wraps to 0: the whole text becomes the
    // hint, library is empty and the count check at the end fails.
    const size_t last = err.rfind('\n', err.size() - 2) + 1;
    const std::string hint = err.substr(last);
    EXPECT_TRUE(hint.starts_with("tls-kdf-vectors: FIPS mode could not be entered")) << hint;
    for (const char* name : {"OPENSSL_CONF", "OPENSSL_MODULES", "FIPS MODE", "build/fips.env"}) {
        EXPECT_NE(hint.find(name), std::string::npos) << name;
    }
    const std::string library = err.substr(0, last);
    // The code is in hex and the other numbers are decimal. The file name may be empty but holds
    // no colon, and the text after the line number may be empty too.
    const std::regex line_form(
        "ERROR:([0-9a-f]+):lib=([0-9]+),func=([0-9]+),reason=([0-9]+):file=[^:\n]*:line=[0-9]+:"
        "[^\n]*");
    std::istringstream lines(library);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        const unsigned long code = std::stoul(m[1], nullptr, 16);
        // The top 8 bits are lib, the next 12 func and the lowest 12 reason. Code 12345678 splits
        // into hex 12, 345 and 678, printed as lib=18, func=837 and reason=1656.
        EXPECT_EQ(std::stoul(m[2]), (code >> 24) & 0xff) << line;
        EXPECT_EQ(std::stoul(m[3]), (code >> 12) & 0xfff) << line;
        EXPECT_EQ(std::stoul(m[4]), code & 0xfff) << line;
    }
    // Without this, a refusal made of the hint alone would pass, because the loop would have
    // checked nothing.
    EXPECT_GE(count, 1);
}

TEST(FipsMode, NoProviderInTheModulesDirectory) {
    const scratch_dir dir;
    dir.write("req/a.req", good_request);
    dir.write("rsp/.keep", "");
    dir.write("modules/.keep", "");
    // Runs single-file mode and list mode. list.txt does not exist, yet the expected status is 1
    // and not 255, so FIPS mode must be entered before the list is opened.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-f", "req/a.req"}, {"-d", "list.txt"}}) {
        const tool_run r = run_tool(dir.path(), args,
                                    {{"OPENSSL_CONF", std::nullopt},
                                     {"OPENSSL_MODULES", (dir.path() / "modules").string()}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        expect_error_lines(r.err);
        // Three entries as this library reports a missing module: the last has text data.
        EXPECT_NE(r.err.find("fips.so"), std::string::npos) << r.err;
        // The match spans the line break, so the entry ending in name=fips must come directly
        // before the closing hint.
        EXPECT_NE(r.err.find(":name=fips\ntls-kdf-vectors: "), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("rsp/a.rsp"));
    }
}

TEST(FipsMode, ProviderWhoseIntegrityCheckFails) {
    const std::string module_conf = included_module_config();
    // An empty path means there is no module configuration that the test may copy and alter, so it
    // is skipped.
    if (module_conf.empty()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours "
                        "to alter";
    }
    const std::string fips_conf = read_file(module_conf);
    // If the entry were absent, the replacement below would change nothing and the tool would
    // start normally, so the test stops here with a clear cause.
    ASSERT_NE(fips_conf.find("module-mac"), std::string::npos);
    const std::regex mac("module-mac *= *[0-9A-F:]+");
    // One "00" and 31 times ":00" make 32 byte pairs, a value that is well formed but wrong for
    // the module.
    std::string zeros = "00";
    for (int i = 1; i < 32; ++i) {
        zeros += ":00";
    }
    const std::string wrong = std::regex_replace(fips_conf, mac, "module-mac = " + zeros);
    const scratch_dir dir;
    // Only this copy is altered. The openssl.cnf beside it refers to the copy, and OPENSSL_CONF
    // directs the tool to that file, so the installed configuration stays as it was.
    dir.write("fipsmodule.cnf", wrong);
    dir.write("openssl.cnf", provider_config((dir.path() / "fipsmodule.cnf").string()));
    dir.write("req/a.req", good_request);
    const tool_run r = run_tool(dir.path(), {"-f", "req/a.req", "out.rsp"},
                                {{"OPENSSL_CONF", (dir.path() / "openssl.cnf").string()}});
    EXPECT_EQ(r.status, 1);
    // Not even a trace line may appear: the refusal has to come before the request is processed,
    // and so out.rsp must not exist either.
    EXPECT_EQ(r.out, "");
    expect_error_lines(r.err);
    EXPECT_FALSE(dir.exists("out.rsp"));
}

} // namespace

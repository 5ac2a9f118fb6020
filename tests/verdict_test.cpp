// Verdicts as NIST's server writes them (validation.json), from --acvp ... --expected.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "fips_config.h"
#include "tool_runner.h"

namespace {

using ordered_json = nlohmann::ordered_json;

const std::string known = KNOWN_ANSWERS_DIR;

// The vector set of a file of either form, and the set in place of it.
ordered_json& set_of(ordered_json& file) {
    return file.is_array() ? file[1] : file;
}

// NIST's expected results against themselves: every test passed, laid out as the server does.
TEST(Verdict, NistsSamplesAgainstThemselves) {
    for (const char* kind :
         {"kdf-components-tls-1.0", "TLS-v1.2-KDF-RFC7627", "TLS-v1.3-KDF-RFC8446"}) {
        SCOPED_TRACE(kind);
        if (module_marks_master_secret_without_ems() && kind[0] == 'k') {
            continue; // its every TLS 1.2 test is marked: not passed, as NIST's sample says
        }
        const std::string folder = known + "/" + kind;
        const scratch_dir dir;
        const tool_run r = run_tool(dir.path(), {"--acvp", folder + "/prompt.json", "r.json",
                                                 "--expected", folder + "/expectedResults.json",
                                                 "--verdict", "validation.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        ordered_json expected = ordered_json::parse(read_file(folder + "/expectedResults.json"));
        ordered_json tests = ordered_json::array();
        for (const ordered_json& g : set_of(expected)["testGroups"]) {
            for (const ordered_json& t : g["tests"]) {
                tests.push_back({{"tcId", t["tcId"]}, {"result", "passed"}});
            }
        }
        const ordered_json verdict = {
            {"vsId", set_of(expected)["vsId"]}, {"disposition", "passed"}, {"tests", tests}};
        // One vector set: one object, two-space indented.
        EXPECT_EQ(dir.read("validation.json"), verdict.dump(2) + "\n");
    }
}

// Answers that differ in one field or two, that lack a test, that the expected results lack a
// field of: each test's result, reason and maps; the lines say the same tests.
TEST(Verdict, FailedAndMissingTests) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const std::string folder = known + "/kdf-components-tls-1.0";
    ordered_json prompt = ordered_json::parse(read_file(folder + "/prompt.json"));
    ordered_json expected = ordered_json::parse(read_file(folder + "/expectedResults.json"));
    ordered_json& tests = set_of(expected)["testGroups"][0]["tests"];
    const std::string master = tests[0]["masterSecret"];
    const std::string block = tests[1]["keyBlock"];
    tests[0]["masterSecret"] = std::string(master.size(), '0');
    tests[1]["masterSecret"] = std::string(master.size(), '0');
    tests[1]["keyBlock"] = std::string(block.size(), 'a');
    tests[2].erase("keyBlock");
    // The request lacks the fourth test: missing from the answers.
    set_of(prompt)["testGroups"][0]["tests"].erase(3);
    const scratch_dir dir;
    dir.write("prompt.json", prompt.dump());
    dir.write("expected.json", expected.dump());
    const tool_run r =
        run_tool(dir.path(), {"--acvp", "prompt.json", "r.json", "--expected", "expected.json",
                              "--verdict", "v.json", "--show-expected"});
    EXPECT_EQ(r.status, 1);
    int explained = 0;
    EXPECT_EQ(without_finder_lines(r.out, &explained),
              "vsId 0 tgId 1 tcId 1: masterSecret differs\n"
              "vsId 0 tgId 1 tcId 2: masterSecret differs\n"
              "vsId 0 tgId 1 tcId 3: keyBlock missing in the expected results\n"
              "vsId 0 tgId 1 tcId 4: missing\n"
              "76 passed, 4 failed\n"
              // The tool's answers of the TLS 1.0/1.1 group, but the one it lacks.
              "19 of them answered outside the module under test (the TLS 1.0/1.1 PRF)\n");
    EXPECT_EQ(explained, 1);
    const ordered_json v = ordered_json::parse(dir.read("v.json"));
    EXPECT_EQ(v["disposition"], "failed");
    const ordered_json answers = ordered_json::parse(dir.read("r.json"));
    const ordered_json& ours = set_of(const_cast<ordered_json&>(answers))["testGroups"][0]["tests"];
    struct row {
        std::size_t at;
        ordered_json test;
    };
    const row rows[] = {
        {0,
         {{"tcId", 1},
          {"result", "failed"},
          {"reason", "MasterSecret does not match"},
          {"expected", {{"MasterSecret", std::string(master.size(), '0')}}},
          {"provided", {{"MasterSecret", ours[0]["masterSecret"]}}}}},
        {1,
         {{"tcId", 2},
          {"result", "failed"},
          {"reason", "MasterSecret does not match; KeyBlock does not match"},
          {"expected",
           {{"MasterSecret", std::string(master.size(), '0')},
            {"KeyBlock", std::string(block.size(), 'A')}}},
          {"provided",
           {{"MasterSecret", ours[1]["masterSecret"]}, {"KeyBlock", ours[1]["keyBlock"]}}}}},
        {2,
         {{"tcId", 3},
          {"result", "failed"},
          {"reason", "KeyBlock was not present in the expected results"}}},
        // The test of the expected results that the answers lack, in its place as NIST lists it.
        {3, {{"tcId", 4}, {"result", "missing"}, {"reason", "not present in the answers"}}},
        {4, {{"tcId", 5}, {"result", "passed"}}},
        {79, {{"tcId", 80}, {"result", "passed"}}},
    };
    ASSERT_EQ(v["tests"].size(), 80U);
    for (const row& w : rows) {
        SCOPED_TRACE(w.at);
        EXPECT_EQ(v["tests"][w.at], w.test);
    }

    // Without --show-expected, no maps; the verdict never lands on a file of the run.
    ASSERT_EQ(run_tool(dir.path(), {"--acvp", "prompt.json", "r.json", "--expected",
                                    "expected.json", "--verdict", "v.json"})
                  .status,
              1);
    EXPECT_FALSE(ordered_json::parse(dir.read("v.json"))["tests"][0].contains("expected"));
    for (const char* clash : {"prompt.json", "expected.json", "r.json"}) {
        SCOPED_TRACE(clash);
        const std::string before = dir.read(clash);
        const tool_run c = run_tool(dir.path(), {"--acvp", "prompt.json", "r.json", "--expected",
                                                 "expected.json", "--verdict", clash});
        EXPECT_EQ(c.status, 1);
        EXPECT_TRUE(c.err.starts_with("Verdict and ")) << c.err;
        EXPECT_EQ(dir.read(clash), before);
    }
    // On standard output the verdict stays one JSON text: the lines go to standard error.
    const tool_run piped = run_tool(dir.path(), {"--acvp", "prompt.json", "r.json", "--expected",
                                                 "expected.json", "--verdict", "-"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(ordered_json::parse(piped.out)["disposition"], "failed");
    EXPECT_TRUE(piped.err.ends_with("76 passed, 4 failed\n19 of them answered outside the module "
                                    "under test (the TLS 1.0/1.1 PRF)\n"))
        << piped.err;
    // Only beside a comparison.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--acvp", "prompt.json", "r.json", "--verdict", "x.json"},
          std::vector<std::string>{"--acvp", "prompt.json", "r.json", "--expected", "expected.json",
                                   "--show-expected"}}) {
        const tool_run c = run_tool(dir.path(), args);
        EXPECT_EQ(c.status, 2);
        EXPECT_TRUE(c.err.starts_with("Invalid parameter: --")) << c.err;
    }
}

// The self-check under a module that gets SHA-384 wrong: each set's verdict fails exactly the
// SHA-384 tests, and the JUnit report, read back, counts what the summary line counts.
TEST(Verdict, SelfCheckVerdictsAndJunitReport) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const std::vector<env_change> faulty = {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                            {"TLS_KDF_FAULT_FLIP", "SHA384,SHA2-384"}};
    const scratch_dir dir;
    const tool_run r = run_tool(
        dir.path(),
        {"--self-check", "--seed", "1", "--domain", "nist", "--verdicts", "v", "--junit", "j.xml"},
        faulty);
    EXPECT_EQ(r.status, 1);
    // NIST's draw: 600 PRF tests a set, 250 of TLS 1.3, 400 and 100 in the request files; the
    // 100 of TLS 1.0/1.1 answered outside the module, which are not its passes.
    ASSERT_TRUE(r.out.ends_with("1125 passed, 725 failed\n")) << r.out;
    // The same sets, from the same registration and seed, to know each test's hash.
    ASSERT_EQ(run_tool(dir.path(), {"--registration", "reg.json"}).status, 0);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "g", "--seed", "1"}).status, 0);
    int failed = 0;
    for (const char* kind :
         {"kdf-components-tls-1.0", "TLS-v1.2-KDF-RFC7627", "TLS-v1.3-KDF-RFC8446"}) {
        SCOPED_TRACE(kind);
        ordered_json prompt =
            ordered_json::parse(dir.read(std::string("g/") + kind + "/prompt.json"));
        std::map<long, bool> sha384; // tcId: whether its group hashes with SHA-384
        for (const ordered_json& g : set_of(prompt)["testGroups"]) {
            const std::string hash = g.contains("hmacAlg") ? g["hmacAlg"] : g["hashAlg"];
            for (const ordered_json& t : g["tests"]) {
                sha384[t["tcId"].get<long>()] = hash == "SHA2-384";
            }
        }
        const ordered_json v =
            ordered_json::parse(dir.read(std::string("v/") + kind + "/validation.json"));
        EXPECT_EQ(v["disposition"], "failed");
        ASSERT_EQ(v["tests"].size(), sha384.size());
        for (const ordered_json& t : v["tests"]) {
            const bool bad = sha384.at(t["tcId"].get<long>());
            EXPECT_EQ(t["result"], bad ? "failed" : "passed") << t.dump();
            failed += bad ? 1 : 0;
        }
    }
    EXPECT_EQ(failed, 525); // the request file's 200 have no verdict file
    EXPECT_EQ(names_in(dir.path() / "v"),
              (std::vector<std::string>{"TLS-v1.2-KDF-RFC7627", "TLS-v1.3-KDF-RFC8446",
                                        "kdf-components-tls-1.0"}));

    pugi::xml_document report;
    ASSERT_TRUE(report.load_file((dir.path() / "j.xml").c_str()));
    const pugi::xml_node all = report.child("testsuites");
    EXPECT_EQ(all.attribute("tests").as_int(), 1950);
    EXPECT_EQ(all.attribute("failures").as_int(), 725);
    EXPECT_EQ(all.attribute("skipped").as_int(), 100);
    int suites = 0;
    int cases = 0;
    int failures = 0;
    int skipped = 0;
    for (const pugi::xml_node suite : all.children("testsuite")) {
        ++suites;
        int in_suite = 0;
        for (const pugi::xml_node c : suite.children("testcase")) {
            ++in_suite;
            failures += c.child("failure") ? 1 : 0;
            if (const pugi::xml_node s = c.child("skipped")) {
                ++skipped;
                EXPECT_STREQ(s.attribute("message").value(),
                             "TLS 1.0/1.1 answered outside the module");
                EXPECT_FALSE(c.child("failure"));
            }
        }
        EXPECT_EQ(suite.attribute("tests").as_int(), in_suite) << suite.attribute("name").value();
        cases += in_suite;
    }
    EXPECT_EQ(suites, 5);
    EXPECT_EQ(cases, 1950);
    EXPECT_EQ(failures, 725);
    EXPECT_EQ(skipped, 100);
    // Enough to make the run again from the report alone: the seed, the domain, the module.
    for (const pugi::xml_node suite : all.children("testsuite")) {
        std::map<std::string, std::string> props;
        for (const pugi::xml_node p : suite.child("properties").children("property")) {
            props[p.attribute("name").value()] = p.attribute("value").value();
        }
        EXPECT_EQ(props["seed"], "1");
        EXPECT_EQ(props["domain"], "nist");
        EXPECT_EQ(props["module"], r.module);
        EXPECT_EQ(props.size(), 3U);
    }
    const pugi::xml_node first_failure = all.select_node("//failure").node();
    EXPECT_STREQ(first_failure.attribute("message").value(),
                 "MasterSecret does not match; KeyBlock does not match");
}

// Every file below `dir` with its bytes (a folder's entry empty).
std::map<std::string, std::string> tree_below(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        files[std::filesystem::relative(e.path(), dir).string()] =
            e.is_regular_file() ? read_file(e.path()) : "";
    }
    return files;
}

const std::string small_registration =
    R"({"algorithm": "kdf-components", "mode": "tls", "revision": "1.0", "isSample": true,
        "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256"]})";

// A report never lands on a file the run reads (the registration, a tree's record, a prompt, its
// expected results, a request or answer file, through a link too) nor on another report: refused
// before anything is derived, nothing written.
TEST(Verdict, ReportsNeverOverInputs) {
    const scratch_dir dir;
    dir.write("reg.json", small_registration);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "g", "--seed", "1"}).status, 0);
    std::filesystem::create_symlink("g/generated-by.json", dir.path() / "record-link");
    std::filesystem::create_symlink("reg.json", dir.path() / "reg-link");
    const std::string same = "JUnit report and a file the run reads are the same file: ";
    const std::vector<std::string> ka = {"--known-answers", "g"};
    const std::vector<std::string> sc = {"--self-check", "reg.json", "--seed", "1"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    struct refusal {
        std::vector<std::string> args;
        std::string err;
    };
    const refusal refusals[] = {
        {with(sc, {"--junit", "reg.json"}), same + "reg.json\n"},
        {with(sc, {"--junit", "reg-link"}), same + "reg-link\n"},
        {with(ka, {"--junit", "g/generated-by.json"}), same + "g/generated-by.json\n"},
        {with(ka, {"--junit", "record-link"}), same + "record-link\n"},
        {with(ka, {"--junit", "g/kdf-components-tls-1.0/prompt.json"}),
         same + "g/kdf-components-tls-1.0/prompt.json\n"},
        {with(ka, {"--junit", "./g//kdf-components-tls-1.0/expectedResults.json"}),
         same + "./g//kdf-components-tls-1.0/expectedResults.json\n"},
        {with(ka, {"--junit", "g/cavs-tls/tls.req"}), same + "g/cavs-tls/tls.req\n"},
        {with(ka, {"--junit", "g/cavs-tls/tls.rsp"}), same + "g/cavs-tls/tls.rsp\n"},
        {with(ka, {"--verdicts", "g/generated-by.json"}),
         "Cannot write folder: g/generated-by.json, File exists\n"},
        {with(ka, {"--verdicts", "record-link"}),
         "Cannot write folder: record-link, File exists\n"},
        {with(ka, {"--verdicts", "g"}), "Cannot write folder: g, Directory not empty\n"},
        {with(ka, {"--verdicts", "vx", "--junit", "vx"}),
         "JUnit report and the verdicts' folder are one path: vx\n"},
        {with(sc, {"--verdicts", "vx", "--junit", "vx/../vx/j.xml"}),
         "JUnit report inside the verdicts' folder: vx/../vx/j.xml\n"},
    };
    const std::map<std::string, std::string> before = tree_below(dir.path());
    for (const refusal& f : refusals) {
        SCOPED_TRACE(testing::PrintToString(f.args));
        const tool_run r = run_tool(dir.path(), f.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ""); // no set was checked
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(tree_below(dir.path()), before);
    }
}

// Reports are published together: a failure writing one leaves none of them, so a rerun is not
// refused; a report to a device is written first, so that its failure publishes nothing.
TEST(Verdict, ReportsPublishedTogether) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    const scratch_dir dir;
    dir.write("reg.json", small_registration);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "g", "--seed", "1"}).status, 0);
    const std::vector<std::string> check = {"--known-answers", "g", "--verdicts", "v", "--junit"};
    std::vector<std::string> to_device = check;
    to_device.emplace_back("/dev/full");
    tool_run r = run_tool(dir.path(), to_device);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write file: /dev/full, No space left on device\n");
    EXPECT_FALSE(dir.exists("v"));

    // The JUnit report's rename fails after the verdicts' folder took its name, an empty folder
    // of the user's: the folder is given back as it was.
    std::filesystem::create_directory(dir.path() / "v");
    std::filesystem::permissions(dir.path() / "v", std::filesystem::perms::owner_all);
    std::vector<std::string> to_file = check;
    to_file.emplace_back("j.xml");
    r = run_tool(dir.path(), to_file,
                 {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_RENAME", "j.xml"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write file: j.xml, No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "v"));
    EXPECT_EQ(std::filesystem::status(dir.path() / "v").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(dir.exists("j.xml"));

    r = run_tool(dir.path(), to_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("v/kdf-components-tls-1.0/validation.json"));
    EXPECT_TRUE(dir.exists("j.xml"));
}

// A signal while the reports take their names: both appear or neither, and nothing of the run
// is left beside them.
TEST(Verdict, ReportsUnderASignalAppearTogether) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    const scratch_dir dir;
    dir.write("reg.json", small_registration);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "g", "--seed", "1"}).status, 0);
    const std::vector<std::string> check = {"--known-answers", "g",    "--verdicts", "v",
                                            "--junit",         "j.xml"};
    const auto strays = [&] {
        std::vector<std::string> hidden;
        for (const std::string& n : names_in(dir.path())) {
            if (n.starts_with(".")) {
                hidden.push_back(n);
            }
        }
        return hidden;
    };
    const auto staged = [&] {
        const std::vector<std::string> hidden = strays();
        return std::any_of(hidden.begin(), hidden.end(),
                           [](const std::string& n) { return n.starts_with(".j.xml."); }) &&
               std::any_of(hidden.begin(), hidden.end(),
                           [](const std::string& n) { return n.starts_with(".tls-kdf-vectors."); });
    };
    const struct {
        const char* pause; // a shim's setting, and the name it pauses at
        const char* at;
        std::function<bool()> ready;
        bool both; // the signal comes once the first has its name: both appear, else neither
    } cuts[] = {
        {"TLS_KDF_FAULT_PAUSE_AFTER", "v", [&] { return dir.exists("v"); }, true},
        {"TLS_KDF_FAULT_PAUSE", "j.xml", [&] { return dir.exists("v"); }, true},
        // While the verdicts are staged beside the staged JUnit report: both are taken back.
        {"TLS_KDF_FAULT_PAUSE", "kdf-components-tls-1.0", staged, false},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(std::string(c.pause) + " " + c.at);
        std::filesystem::remove_all(dir.path() / "v");
        std::filesystem::remove(dir.path() / "j.xml");
        const int sig = run_tool_interrupted(dir.path(), check, {SIGTERM}, c.ready,
                                             {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {c.pause, c.at}});
        EXPECT_EQ(sig, SIGTERM);
        EXPECT_EQ(dir.exists("v"), c.both);
        EXPECT_EQ(dir.exists("j.xml"), c.both);
        EXPECT_EQ(strays(), std::vector<std::string>{});
    }
}

} // namespace

namespace {

// The files below `dir`, by their paths below it.
std::vector<std::string> files_below(const std::filesystem::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            files.push_back(std::filesystem::relative(e.path(), dir).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// A set's verdict goes to the same place however the command line spells its folder: below the
// top by its place, the top itself by its own name.
TEST(Verdict, PlacesDoNotDependOnTheSpelling) {
    const scratch_dir dir;
    dir.write("reg.json", R"({"algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627",
                              "hashAlg": ["SHA2-256"], "isSample": true})");
    std::filesystem::create_directory(dir.path() / "tree");
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "tree/g", "--seed", "3"}).status, 0);
    const std::vector<std::string> one_set = {"TLS-v1.2-KDF-RFC7627/validation.json"};
    struct spelling {
        std::string cwd; // below the scratch folder
        std::string top;
    };
    const spelling spellings[] = {
        {"", "tree/g"},
        {"", "tree/g/"},
        {"", "./tree/g"},
        {"", "tree//g"},
        {"tree/g", "."},
        {"", "tree/g/TLS-v1.2-KDF-RFC7627"},
        {"", "tree/g/TLS-v1.2-KDF-RFC7627/"},
        {"", "./tree//g/TLS-v1.2-KDF-RFC7627"},
        {"tree/g/TLS-v1.2-KDF-RFC7627", "."},
    };
    int n = 0;
    for (const spelling& s : spellings) {
        SCOPED_TRACE(s.cwd + " " + s.top);
        const std::filesystem::path verdicts = dir.path() / ("v" + std::to_string(++n));
        const tool_run r = run_tool(dir.path() / s.cwd,
                                    {"--known-answers", s.top, "--verdicts", verdicts.string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(files_below(verdicts), one_set);
    }
}

namespace {

// Whether `text` is UTF-8 without a control byte but line feeds, tabs and carriage returns: what
// an XML reader or a terminal takes.
bool plain_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) {
                return false;
            }
            ++i;
            continue;
        }
        const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

} // namespace

// A set folder whose name holds a control byte or invalid UTF-8 is named escaped, as messages
// escape a file's text: on the set lines and in the JUnit report, which stays readable XML.
TEST(Verdict, NamesEscapedInEveryReport) {
    const scratch_dir dir;
    for (const std::string& name : {std::string("a\x01"
                                                "b"),
                                    std::string("c\xff")}) {
        for (const char* file : {"prompt.json", "expectedResults.json"}) {
            dir.write("ka/" + name + "/" + file,
                      read_file(known + "/TLS-v1.2-KDF-RFC7627/" + file));
        }
    }
    const tool_run r = run_tool(dir.path(), {"--known-answers", "ka", "--junit", "j.xml"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(plain_utf8(r.out)) << r.out;
    EXPECT_NE(r.out.find("(a\\u0001b): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(c\\ufffd): "), std::string::npos) << r.out;
    const std::string xml = dir.read("j.xml");
    EXPECT_TRUE(plain_utf8(xml));
    pugi::xml_document report;
    ASSERT_TRUE(report.load_string(xml.c_str()));
    std::vector<std::string> suites;
    for (const pugi::xml_node suite : report.child("testsuites").children("testsuite")) {
        suites.emplace_back(suite.attribute("name").value());
    }
    EXPECT_EQ(suites, (std::vector<std::string>{"TLS-v1.2/KDF/RFC7627 (a\\u0001b)",
                                                "TLS-v1.2/KDF/RFC7627 (c\\ufffd)"}));
}

// What the module never answered is not its pass: the TLS 1.0/1.1 tests (answered outside this
// module, which has no MD5) are left out of the verdicts, a set of nothing else gets no verdict
// file, and the JUnit report lists them as skipped, with the reason.
TEST(Verdict, TestsAnsweredOutsideTheModuleAreNotItsVerdicts) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const scratch_dir dir;
    std::filesystem::copy(known, dir.path() / "ka", std::filesystem::copy_options::recursive);
    // A set of the TLS 1.0/1.1 group alone.
    for (const char* file : {"prompt.json", "expectedResults.json"}) {
        ordered_json j = ordered_json::parse(read_file(known + "/kdf-components-tls-1.0/" + file));
        ordered_json& groups = set_of(j)["testGroups"];
        groups.erase(groups.begin() + 1, groups.end());
        dir.write(std::string("ka/tls10-only/") + file, j.dump());
    }
    const tool_run r =
        run_tool(dir.path(), {"--known-answers", "ka", "--verdicts", "v", "--junit", "j.xml"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("kdf-components/tls/1.0 (tls10-only): 20 tests, 0 passed, 0 failed, 20 "
                         "not checked (TLS 1.0/1.1 answered outside the module)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("142 passed, 0 failed\n")) << r.out;
    EXPECT_FALSE(dir.exists("v/tls10-only"));
    const ordered_json v =
        ordered_json::parse(dir.read("v/kdf-components-tls-1.0/validation.json"));
    ASSERT_EQ(v["tests"].size(), 60U);
    EXPECT_EQ(v["tests"][0]["tcId"], 21); // the first test of the first v1.2 group
    EXPECT_EQ(v["disposition"], "passed");

    pugi::xml_document report;
    ASSERT_TRUE(report.load_file((dir.path() / "j.xml").c_str()));
    const pugi::xml_node all = report.child("testsuites");
    EXPECT_EQ(all.attribute("tests").as_int(), 163 + 20);
    EXPECT_EQ(all.attribute("skipped").as_int(), 21 + 20);
    EXPECT_EQ(all.attribute("failures").as_int(), 0);
}

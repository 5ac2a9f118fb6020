// Verdicts as NIST's server writes them (validation.json), from --acvp ... --expected.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    EXPECT_EQ(r.out, "vsId 0 tgId 1 tcId 1: masterSecret differs\n"
                     "vsId 0 tgId 1 tcId 2: masterSecret differs\n"
                     "vsId 0 tgId 1 tcId 3: keyBlock missing in the expected results\n"
                     "vsId 0 tgId 1 tcId 4: missing\n"
                     "76 passed, 4 failed\n");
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
        {3, {{"tcId", 5}, {"result", "passed"}}},
        // Last, the test of the expected results that the answers lack.
        {79, {{"tcId", 4}, {"result", "missing"}, {"reason", "not present in the answers"}}},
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
    // Only beside a comparison.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--acvp", "prompt.json", "r.json", "--verdict", "x.json"},
          std::vector<std::string>{"--acvp", "prompt.json", "r.json", "--expected", "expected.json",
                                   "--show-expected"}}) {
        const tool_run c = run_tool(dir.path(), args);
        EXPECT_EQ(c.status, 2);
        EXPECT_TRUE(c.out.starts_with("Invalid parameter: --")) << c.out;
    }
}

} // namespace

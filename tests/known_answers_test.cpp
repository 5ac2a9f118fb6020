// Known answers: request files against answer files, and every NIST set of a folder in one run.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

const fs::path shipped = KNOWN_ANSWERS_DIR;
const std::string request_set = "cavs-tls-sp800-135";

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        files.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// `text` with its first `from` replaced by `to`; the test fails when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string tls10_group =
    "[TLS 1.0/1.1] [pre-master secret length = 384] [key block length = 832]";
const std::string sha256_group =
    "[TLS 1.2, SHA-256] [pre-master secret length = 384] [key block length = 1024]";
const std::string sha384_group =
    "[TLS 1.2, SHA-384] [pre-master secret length = 384] [key block length = 1024]";

// NIST's counts: 80, 60 and 20 ACVP tests and 3 request-file cases.
const std::string all_pass =
    "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 60 tests, 60 passed\n"
    "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 20 tests, 20 passed\n"
    "request file (cavs-tls-sp800-135/tls.req): 3 tests, 3 passed\n"
    "kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 80 passed\n"
    "163 passed, 0 failed\n";

TEST(KnownAnswers, ShippedSetsPassAndNothingIsWritten) {
    const scratch_dir dir;
    const std::vector<std::string> before = files_below(shipped);
    const tool_run r = run_tool(dir.path(), {"--known-answers"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, all_pass);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(files_below(shipped), before);
}

// One value changed in each set: each set names its test, the others still pass.
TEST(KnownAnswers, ChangedValueNamesItsSetAndTest) {
    const scratch_dir dir;
    fs::copy(shipped, dir.path() / "ka", fs::copy_options::recursive);
    // The first test of each ACVP set gets a changed answer; the line that must name it.
    auto change = [&](const std::string& set, const std::string& name) {
        const fs::path file = dir.path() / "ka" / set / "expectedResults.json";
        ordered_json j = ordered_json::parse(read_file(file));
        ordered_json& vs = j.is_array() ? j[1] : j;
        ordered_json& test = vs["testGroups"][0]["tests"][0];
        std::string value = test[name];
        value[0] = value[0] == '0' ? '1' : '0';
        test[name] = value;
        dir.write("ka/" + set + "/expectedResults.json", j.dump(2));
        return "vsId " + std::to_string(vs["vsId"].get<int>()) + " tgId " +
               std::to_string(vs["testGroups"][0]["tgId"].get<int>()) + " tcId " +
               std::to_string(test["tcId"].get<int>()) + ": " + name + " differs\n";
    };
    const std::string kdf = change("kdf-components-tls-1.0", "masterSecret");
    const std::string ems = change("TLS-v1.2-KDF-RFC7627", "keyBlock");
    const std::string tls13 = change("TLS-v1.3-KDF-RFC8446", "exporterMasterSecret");
    const std::string rsp = "ka/" + request_set + "/tls.rsp";
    dir.write(rsp, replaced(dir.read(rsp), "key_block = 3088", "key_block = 4088"));

    const tool_run r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 60 tests, 59 passed\n" + ems +
                         "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 20 tests, 19 passed\n" +
                         tls13 + "request file (cavs-tls-sp800-135/tls.req): 3 tests, 2 passed\n" +
                         tls10_group + " COUNT = 0: key_block differs\n" +
                         "kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 79 passed\n" +
                         kdf + "159 passed, 4 failed\n");
    EXPECT_EQ(r.err, "");
}

// Folders that hold no set, or a set that cannot be checked: a clear error and status 1.
TEST(KnownAnswers, FoldersWithoutSetsOrWithBrokenOnes) {
    const scratch_dir dir;
    fs::create_directories(dir.path() / "empty/sub");
    tool_run r = run_tool(dir.path(), {"--known-answers", "empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "empty: no known-answer sets (folders holding prompt.json and "
                     "expectedResults.json, or NAME.req beside NAME.rsp)\n");

    r = run_tool(dir.path(), {"--known-answers", "none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open directory: none, No such file or directory\n");

    // A broken prompt, a kind the tool does not answer, a set without its answers, a request
    // without its answer file, an answer file with a fault; and one good set.
    fs::create_directories(dir.path() / "broken");
    fs::copy(shipped / request_set, dir.path() / "broken/good");
    dir.write("broken/a-json/prompt.json", "{\"vsId\": 1,");
    dir.write("broken/a-json/expectedResults.json", "{}");
    dir.write("broken/b-aes/prompt.json",
              R"({"vsId": 1, "algorithm": "ACVP-AES-GCM", "revision": "1.0", "testGroups": []})");
    dir.write("broken/b-aes/expectedResults.json", R"({"vsId": 1, "testGroups": []})");
    dir.write("broken/c-half/prompt.json", "{}");
    dir.write("broken/d-lone/x.req", "#\n\n");
    dir.write("broken/e-bad/x.req", "#\n\n");
    dir.write("broken/e-bad/x.rsp", "#\n\nnonsense\n");
    r = run_tool(dir.path(), {"--known-answers", "broken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a-json: cannot be checked, see standard error\n"
                     "b-aes: cannot be checked, see standard error\n"
                     "c-half: not a set: no expectedResults.json beside prompt.json\n"
                     "d-lone/x.req: not a set: no x.rsp beside it\n"
                     "e-bad/x.req: cannot be checked, see standard error\n"
                     "request file (good/tls.req): 3 tests, 3 passed\n"
                     "3 passed, 5 failed\n");
    EXPECT_EQ(r.err, "broken/a-json/prompt.json: not JSON: parse error at line 1, column 12: "
                     "syntax error while parsing object key - unexpected end of input; expected "
                     "string literal (byte 12)\n"
                     "broken/b-aes/prompt.json: /algorithm: unsupported algorithm "
                     "\"ACVP-AES-GCM\" (kdf-components, TLS-v1.2 or TLS-v1.3)\n"
                     "broken/e-bad/x.rsp:3: not a line of a response file\n");
    EXPECT_EQ(files_below(dir.path() / "broken/good"),
              (std::vector<std::string>{"tls.req", "tls.rsp"}));
}

// One small request against a table of answer files.
TEST(RequestExpected, AnswerFileTable) {
    const std::string request = read_file(shipped / request_set / "tls.req");
    const std::string truth = read_file(shipped / request_set / "tls.rsp");
    const std::string sha256_case =
        truth.substr(truth.find("[TLS 1.2, SHA-256]"),
                     truth.find("[TLS 1.2, SHA-384]") - truth.find("[TLS 1.2, SHA-256]"));
    std::string upper = truth;
    for (size_t at = 0; (at = upper.find(" = ", at)) != std::string::npos; at += 3) {
        const size_t end = upper.find('\n', at);
        if (upper.compare(upper.rfind('\n', at) + 1, 5, "COUNT") != 0) {
            for (size_t i = at; i < end; ++i) {
                upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
            }
        }
    }
    const std::string extra_case = "COUNT = 1\nmaster_secret = 00\nkey_block = 00\n\n";
    struct answer_case {
        const char* name;
        std::string answers;
        std::string tail; // standard output after the trace
        std::string err;
        int status;
        bool written; // whether the response appears
    };
    const answer_case cases[] = {
        {"the true answers", truth, "3 passed, 0 failed\n", "", 0, true},
        {"upper-case hex", upper, "3 passed, 0 failed\n", "", 0, true},
        {"one value changed", replaced(truth, "key_block = 10fd", "key_block = 10fe"),
         sha384_group + " COUNT = 0: key_block differs\n2 passed, 1 failed\n", "", 1, true},
        {"a case missing", replaced(truth, sha256_case, ""),
         sha256_group + " COUNT = 0: missing\n2 passed, 1 failed\n", "", 1, true},
        {"an extra case", replaced(truth, "[TLS 1.2, SHA-256]", extra_case + "[TLS 1.2, SHA-256]"),
         tls10_group + " COUNT = 1: missing\n3 passed, 1 failed\n", "", 1, true},
        {"a malformed line", replaced(truth, "COUNT = 0\n", "COUNT = 0\nnonsense\n"), "",
         "answers.rsp:9: not a line of a response file\n", 1, false},
        {"a value that is no hex", replaced(truth, "master_secret = 2f", "master_secret = 2g"), "",
         "answers.rsp:14: not hex\n", 1, false},
        {"a case without its key block",
         replaced(truth, "key_block = 3088", "client_random = 3088"), "",
         "answers.rsp:8: COUNT = 0 has no key_block\n", 1, false},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        dir.write("tls.req", request);
        dir.write("answers.rsp", c.answers);
        const tool_run plain = run_tool(dir.path(), {"-f", "tls.req", "plain.rsp"});
        ASSERT_EQ(plain.status, 0);
        const tool_run r =
            run_tool(dir.path(), {"-f", "tls.req", "r.rsp", "--expected", "answers.rsp"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // The trace is a plain run's; the comparison follows it.
        EXPECT_EQ(r.out, c.written ? plain.out + c.tail : "");
        EXPECT_EQ(dir.exists("r.rsp"), c.written);
        if (c.written) {
            EXPECT_EQ(dir.read("r.rsp"), dir.read("plain.rsp"));
        }
        EXPECT_EQ(dir.read("answers.rsp"), c.answers);
    }
}

// The answer file is never written over, through a link neither; --expected goes with -f and
// --acvp only.
TEST(RequestExpected, AnswerFileIsNoResponseAndOptionPlaces) {
    const scratch_dir dir;
    const std::string truth = read_file(shipped / request_set / "tls.rsp");
    dir.write("tls.req", read_file(shipped / request_set / "tls.req"));
    dir.write("answers.rsp", truth);
    fs::create_symlink("answers.rsp", dir.path() / "link.rsp");
    tool_run r = run_tool(dir.path(), {"-f", "tls.req", "link.rsp", "--expected", "answers.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Response and expected results are the same file: link.rsp\n");
    EXPECT_EQ(r.out, ">>> Processing failed for: tls.req <<<\n");
    EXPECT_EQ(dir.read("answers.rsp"), truth);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.rsp"));

    r = run_tool(dir.path(), {"-f", "tls.req", "r.rsp", "--expected", "tls.req"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Request and expected results are the same file: tls.req\n");
    EXPECT_FALSE(dir.exists("r.rsp"));

    struct place_case {
        std::vector<std::string> args;
        std::string out;
    };
    const place_case places[] = {
        {{"-d", "list.txt", "--expected", "answers.rsp"}, "Invalid parameter: --expected\n"},
        {{"--known-answers", "--expected", "answers.rsp"}, "Invalid parameter: --expected\n"},
        {{"-f", "tls.req", "r.rsp", "--expected"}, "Missing parameter\n"},
        {{"-f", "tls.req", "r.rsp", "x", "answers.rsp"}, "Too many parameters\n"},
        {{"--known-answers", "a", "b"}, "Too many parameters\n"},
    };
    for (const place_case& c : places) {
        SCOPED_TRACE(c.out);
        r = run_tool(dir.path(), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(dir.exists("r.rsp"));
    }
}

} // namespace

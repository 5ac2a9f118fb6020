// Known answers: request files against answer files, and every NIST set of a folder in one run.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "fips_config.h"
#include "reference_prf.h"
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

// NIST's counts: 80, 60 and 20 ACVP tests and 3 request-file cases; the TLS 1.0/1.1 PRF's 20
// tests and 1 case are answered outside the module (this provider has no MD5), which the check
// counts apart: they are not its passes.
const std::string outside = " not checked (TLS 1.0/1.1 answered outside the module)";
const std::string unchecked =
    "not checked: request file (cavs-tls-sp800-135/tls.req): 1 test (TLS 1.0/1.1 answered "
    "outside the module)\n"
    "not checked: kdf-components/tls/1.0 (kdf-components-tls-1.0): 20 tests (TLS 1.0/1.1 "
    "answered outside the module)\n";
const std::string all_pass =
    "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 60 tests, 60 passed, 0 failed\n"
    "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 20 tests, 20 passed, 0 failed\n"
    "request file (cavs-tls-sp800-135/tls.req): 3 tests, 2 passed, 0 failed, 1" +
    outside +
    "\n"
    "kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 60 passed, 0 failed, 20" +
    outside + "\n" + unchecked + "142 passed, 0 failed\n";

TEST(KnownAnswers, ShippedSetsPassAndNothingIsWritten) {
    const scratch_dir dir;
    const std::vector<std::string> before = files_below(shipped);
    const tool_run r = run_tool(dir.path(), {"--known-answers"});
    if (module_marks_master_secret_without_ems()) {
        // Every TLS 1.2 test without the extended master secret is marked, and fails.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 0 "
                             "passed, 60 failed (60 indicated not approved), 20" +
                             outside + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("request file (cavs-tls-sp800-135/tls.req): 3 tests, 0 passed, 2 "
                             "failed (2 indicated not approved), 1" +
                             outside + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.out.ends_with("80 passed, 62 failed\n")) << r.out;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, all_pass);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(files_below(shipped), before);
}

// One value changed in each set: each set names its test, the others still pass. A changed
// answer of the TLS 1.0/1.1 PRF, which the module did not answer, fails nothing of the module's.
TEST(KnownAnswers, ChangedValueNamesItsSetAndTest) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const scratch_dir dir;
    fs::copy(shipped, dir.path() / "ka", fs::copy_options::recursive);
    // The first test of a group of each ACVP set gets a changed answer; the line that must name
    // it.
    auto change = [&](const std::string& set, const std::string& name, std::size_t group = 0) {
        const fs::path file = dir.path() / "ka" / set / "expectedResults.json";
        ordered_json j = ordered_json::parse(read_file(file));
        ordered_json& vs = j.is_array() ? j[1] : j;
        ordered_json& test = vs["testGroups"][group]["tests"][0];
        std::string value = test[name];
        value[0] = value[0] == '0' ? '1' : '0';
        test[name] = value;
        dir.write("ka/" + set + "/expectedResults.json", j.dump(2));
        return "vsId " + std::to_string(vs["vsId"].get<int>()) + " tgId " +
               std::to_string(vs["testGroups"][group]["tgId"].get<int>()) + " tcId " +
               std::to_string(test["tcId"].get<int>()) + ": " + name + " differs\n";
    };
    change("kdf-components-tls-1.0", "masterSecret");                            // v1.0/1.1
    const std::string kdf = change("kdf-components-tls-1.0", "masterSecret", 1); // v1.2
    const std::string ems = change("TLS-v1.2-KDF-RFC7627", "keyBlock");
    const std::string tls13 = change("TLS-v1.3-KDF-RFC8446", "exporterMasterSecret");
    const std::string rsp = "ka/" + request_set + "/tls.rsp";
    dir.write(rsp, replaced(dir.read(rsp), "key_block = 3088", "key_block = 4088"));
    dir.write(rsp, replaced(dir.read(rsp), "key_block = d061", "key_block = e061"));

    const tool_run r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 1);
    // Each failing vector set closed by where its failures lie.
    int explained = 0;
    EXPECT_EQ(
        without_finder_lines(r.out, &explained),
        "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 60 tests, 59 passed, 1 failed\n" + ems +
            "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 20 tests, 19 passed, 1 failed\n" + tls13 +
            "request file (cavs-tls-sp800-135/tls.req): 3 tests, 1 passed, 1 failed, 1" + outside +
            "\n" + sha256_group + " COUNT = 0: key_block differs\n" +
            "kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 59 passed, 1 failed, 20" +
            outside + "\n" + kdf + unchecked + "138 passed, 4 failed\n");
    EXPECT_EQ(explained, 4);
    EXPECT_EQ(r.err, "");
}

// Folders that hold no set, or a set that cannot be checked: a clear error and status 1.
TEST(KnownAnswers, FoldersWithoutSetsOrWithBrokenOnes) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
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
                     "request file (e-bad/x.req): cannot be checked, see standard error\n"
                     "request file (good/tls.req): 3 tests, 2 passed, 0 failed, 1" +
                         outside +
                         "\n"
                         "not checked: request file (good/tls.req): 1 test (TLS 1.0/1.1 answered "
                         "outside the module)\n"
                         "2 passed, 5 failed\n");
    EXPECT_EQ(r.err, "broken/a-json/prompt.json: not JSON: line 1, column 12: missing a name "
                     "for object member\n"
                     "broken/a-json/expectedResults.json: /vsId: missing\n"
                     "broken/b-aes/prompt.json: /algorithm: unsupported algorithm "
                     "\"ACVP-AES-GCM\" (kdf-components, TLS-v1.2 or TLS-v1.3)\n"
                     "broken/e-bad/x.rsp:3: not a line of a response file\n");
    EXPECT_EQ(files_below(dir.path() / "broken/good"),
              (std::vector<std::string>{"tls.req", "tls.rsp"}));
}

// Folders nested beyond the longest path the system takes: the deepest cannot be opened. Made
// and removed one level at a time, as no whole path reaches it.
class too_deep_folder {
public:
    too_deep_folder(const fs::path& at, int levels) : name_(250, 'd') {
        fs::create_directories(at);
        fds_.push_back(open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        place_ = at.string();
        for (int i = 0; i < levels; ++i) {
            mkdirat(fds_.back(), name_.c_str(), 0755);
            fds_.push_back(openat(fds_.back(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            place_ += "/" + name_;
        }
    }
    too_deep_folder(const too_deep_folder&) = delete;
    too_deep_folder& operator=(const too_deep_folder&) = delete;
    ~too_deep_folder() {
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            close(fds_[i]);
            unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        close(fds_[0]);
    }
    const std::string& deepest() const { return place_; }

private:
    std::string name_;
    std::vector<int> fds_;
    std::string place_;
};

// What a folder of sets adds up to: nothing checked is no success, each answer counts once, a
// request that fails shows its messages alone, folders are reached through links at any depth.
TEST(KnownAnswers, LayoutTable) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const std::string tls_req = read_file(shipped / request_set / "tls.req");
    const std::string tls_rsp = read_file(shipped / request_set / "tls.rsp");
    const std::size_t case_at = tls_req.find("\nCOUNT = 0") + 1;
    const std::string first_case =
        tls_req.substr(case_at, tls_req.find("[TLS 1.2, SHA-256]") - case_at);
    const std::string kdf = "kdf-components-tls-1.0";
    const std::string no_groups =
        R"({"vsId": 1, "algorithm": "kdf-components", "mode": "tls", "revision": "1.0",
            "testGroups": []})";
    struct layout {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // path below ka/, text
        std::string out;
        std::string err;
    };
    const layout layouts[] = {
        {"empty files",
         {{"x.req", ""}, {"x.rsp", ""}},
         "request file (x.req): no test to check\n0 passed, 1 failed\n",
         ""},
        {"a preamble only",
         {{"s/x.req", "#\n\n"}, {"s/x.rsp", "#\n\n"}},
         "request file (s/x.req): no test to check\n0 passed, 1 failed\n",
         ""},
        {"no test groups",
         {{"s/prompt.json", no_groups}, {"s/expectedResults.json", no_groups}},
         "kdf-components/tls/1.0 (s): no test to check\n0 passed, 1 failed\n",
         ""},
        {"a lone answer file",
         {{"s/x.rsp", tls_rsp}},
         "s/x.rsp: not a set: no x.req beside it\n0 passed, 1 failed\n",
         ""},
        {"lone expected results",
         {{"s/expectedResults.json", read_file(shipped / kdf / "expectedResults.json")}},
         "s: not a set: no prompt.json beside expectedResults.json\n0 passed, 1 failed\n",
         ""},
        // The cases after the fault were never tried: not missing from the request.
        {"a request that breaks its format after its first case",
         {{"tls.req", replaced(tls_req, "server_random = ae6c", "nonsense = ae6c")},
          {"tls.rsp", tls_rsp}},
         "request file (tls.req): 3 tests, 0 passed, 2 failed (2 not tried: the request file "
         "stops at a fault of its format), 1" +
             outside + "\n" + sha256_group +
             " COUNT = 0: not tried (the request file stops at a fault of its format)\n" +
             sha384_group +
             " COUNT = 0: not tried (the request file stops at a fault of its format)\nnot "
             "checked: request file (tls.req): 1 test (TLS 1.0/1.1 answered outside the "
             "module)\n0 passed, 2 failed\n",
         "request file (tls.req): Missing server_random\n"},
        {"a COUNT given twice",
         {{"tls.req", replaced(tls_req, "[TLS 1.2, SHA-256]", first_case + "[TLS 1.2, SHA-256]")},
          {"tls.rsp", tls_rsp}},
         "request file (tls.req): 3 tests, 2 passed, 1 failed\n" + tls10_group +
             " COUNT = 0: given twice in the request\n2 passed, 1 failed\n",
         ""},
        {"a prompt refused beside readable answers",
         {{"s/prompt.json", "{"},
          {"s/expectedResults.json", read_file(shipped / kdf / "expectedResults.json")}},
         "s: 80 tests, 0 passed, 80 failed (cannot be checked, see standard error)\n"
         "0 passed, 80 failed\n",
         "ka/s/prompt.json: not JSON: line 1, column 2: missing a name for object member\n"},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const scratch_dir dir;
        fs::create_directory(dir.path() / "ka");
        for (const auto& [path, text] : l.files) {
            dir.write("ka/" + path, text);
        }
        const tool_run r = run_tool(dir.path(), {"--known-answers", "ka"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, l.out);
        EXPECT_EQ(r.err, l.err);
    }

    // Two links to one folder and a link back up: each real folder is walked once, at any depth.
    const scratch_dir dir;
    dir.write("real/deep/er/tls.req", tls_req);
    dir.write("real/deep/er/tls.rsp", tls_rsp);
    fs::create_directory(dir.path() / "ka");
    fs::create_directory_symlink("../real", dir.path() / "ka/a");
    fs::create_directory_symlink("../real", dir.path() / "ka/b");
    fs::create_directory_symlink("../../ka", dir.path() / "real/deep/back");
    tool_run r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string deep_line =
        "request file (a/deep/er/tls.req): 3 tests, 2 passed, 0 failed, 1" + outside +
        "\nnot checked: request file (a/deep/er/tls.req): 1 test (TLS "
        "1.0/1.1 answered outside the module)\n2 passed, 0 failed\n";
    EXPECT_EQ(r.out, deep_line);

    // Names with a leading dot (a hidden file, a response's temporary file) hold no set: passed
    // over, and named. A staging folder of the tool's own is a tree that never took its name: the
    // check fails and names it.
    dir.write("ka/.x.req", "broken");
    dir.write("ka/.tls.rsp.Xy12Zw", tls_rsp);
    r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, deep_line);
    EXPECT_EQ(r.err, "ka/.tls.rsp.Xy12Zw: passed over: its name begins with a dot\n"
                     "ka/.x.req: passed over: its name begins with a dot\n");
    dir.write("ka/.tls-kdf-vectors.AbC123/s/tls.req", tls_req);
    dir.write("ka/.tls-kdf-vectors.AbC123/s/tls.rsp", tls_rsp);
    r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, ".tls-kdf-vectors.AbC123: left by an interrupted run of tls-kdf-vectors: "
                     "part of a tree that never took its name; remove it\n"
                     "request file (a/deep/er/tls.req): 3 tests, 2 passed, 0 failed, 1" +
                         outside +
                         "\nnot checked: request file (a/deep/er/tls.req): 1 test (TLS 1.0/1.1 "
                         "answered outside the module)\n2 passed, 1 failed\n");
    fs::remove_all(dir.path() / "ka/.tls-kdf-vectors.AbC123");
    fs::remove(dir.path() / "ka/.x.req");
    fs::remove(dir.path() / "ka/.tls.rsp.Xy12Zw");

    // A folder that cannot be opened is named by its own path and fails; the others still run.
    const too_deep_folder deep(dir.path() / "ka/c", 17);
    r = run_tool(dir.path(), {"--known-answers", "ka"});
    EXPECT_EQ(r.status, 1);
    const std::string deepest = deep.deepest().substr(dir.path().string().size() + 1);
    EXPECT_EQ(r.out, "request file (a/deep/er/tls.req): 3 tests, 2 passed, 0 failed, 1" + outside +
                         "\n" + deepest.substr(3) + ": cannot be read, see standard error\n" +
                         "not checked: request file (a/deep/er/tls.req): 1 test (TLS 1.0/1.1 "
                         "answered outside the module)\n2 passed, 1 failed\n");
    EXPECT_EQ(r.err, "Cannot open directory: " + deepest + ", File name too long\n");
}

// One small request against a table of answer files.
// A derivation refused where the tests are answered outside the module (TLS 1.0/1.1 with randoms
// past the library's seed limit) is counted with those, never on the module's line, and the JUnit
// report says it was refused there.
TEST(KnownAnswers, RefusedOutsideTheModuleIsCountedThere) {
    const case_values v = {std::string(96, '1'), std::string(1200, 'a'), std::string(1200, 'b'),
                           std::string(64, 'c'), std::string(64, 'd')};
    const std::string head =
        "#\n\n[TLS 1.0/1.1]\n[pre-master secret length = 384]\n[key block length = 832]\n\n";
    const scratch_dir dir;
    dir.write("ka/x.req", head + case_request(v));
    dir.write("ka/x.rsp", head + case_response(test_prf::md5_sha1, v, 104));
    dir.write("alone.req", head + case_request(v));
    if (run_tool(dir.path(), {"-f", "alone.req", "alone.rsp"}).status == 0) {
        GTEST_SKIP() << "this library's TLS 1.0/1.1 PRF takes seeds past 1024 bytes";
    }
    const tool_run r = run_tool(dir.path(), {"--known-answers", "ka", "--junit", "j.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("request file (x.req): 1 test, 0 passed, 0 failed, 1 not checked "
                                  "(TLS 1.0/1.1 answered outside the module, 1 of them refused "
                                  "there)\n"))
        << r.out;
    EXPECT_NE(dir.read("j.xml").find("TLS 1.0/1.1 refused outside the module"), std::string::npos);
}

TEST(RequestExpected, AnswerFileTable) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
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
    // The tool's answers are compared whoever made them; the TLS 1.0/1.1 case's came from
    // outside the module, and a line says so.
    const std::string one_outside =
        "1 of them answered outside the module under test (the TLS 1.0/1.1 PRF)\n";
    const answer_case cases[] = {
        {"the true answers", truth, "3 passed, 0 failed\n" + one_outside, "", 0, true},
        {"upper-case hex", upper, "3 passed, 0 failed\n" + one_outside, "", 0, true},
        {"one value changed", replaced(truth, "key_block = 10fd", "key_block = 10fe"),
         sha384_group + " COUNT = 0: key_block differs\n2 passed, 1 failed\n" + one_outside, "", 1,
         true},
        {"a case missing", replaced(truth, sha256_case, ""),
         sha256_group + " COUNT = 0: missing\n2 passed, 1 failed\n" + one_outside, "", 1, true},
        {"an extra case", replaced(truth, "[TLS 1.2, SHA-256]", extra_case + "[TLS 1.2, SHA-256]"),
         tls10_group + " COUNT = 1: missing\n3 passed, 1 failed\n" + one_outside, "", 1, true},
        {"a malformed line", replaced(truth, "COUNT = 0\n", "COUNT = 0\nnonsense\n"), "",
         "answers.rsp:9: not a line of a response file\n", 1, false},
        {"a value that is no hex", replaced(truth, "master_secret = 2f", "master_secret = 2g"), "",
         "answers.rsp:14: not hex\n", 1, false},
        {"a value one digit short", replaced(truth, "key_block = 3088", "key_block = 088"), "",
         "answers.rsp:15: an odd number of hex digits\n", 1, false},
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
        // A response written says, every time, how many of its answers the module did not make.
        const std::string made_outside =
            ": 3 cases, 1 of them answered outside the module under test (the TLS 1.0/1.1 PRF)\n";
        EXPECT_EQ(r.err, c.written ? "r.rsp" + made_outside + c.err : c.err);
        EXPECT_EQ(plain.err, "plain.rsp" + made_outside);
        // The trace is a plain run's; the comparison follows it.
        EXPECT_EQ(r.out, c.written ? plain.out + c.tail : "");
        EXPECT_EQ(dir.exists("r.rsp"), c.written);
        if (c.written) {
            EXPECT_EQ(dir.read("r.rsp"), dir.read("plain.rsp"));
        }
        EXPECT_EQ(dir.read("answers.rsp"), c.answers);
    }
}

// Each answer counts once, and every response the tool writes reads back as an answer file:
// also a group of a version header and one length header, whose key block is 0 bytes.
TEST(RequestExpected, EachAnswerOnceAndResponsesAsAnswers) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const scratch_dir dir;
    const std::string request = read_file(shipped / request_set / "tls.req");
    const std::size_t at = request.find("\nCOUNT = 0") + 1;
    const std::string first_case = request.substr(at, request.find("[TLS 1.2") - at);
    dir.write("twice.req",
              replaced(request, "[TLS 1.2, SHA-256]", first_case + "[TLS 1.2, SHA-256]"));
    dir.write("answers.rsp", read_file(shipped / request_set / "tls.rsp"));
    tool_run r = run_tool(dir.path(), {"-f", "twice.req", "r.rsp", "--expected", "answers.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("\n[TLS 1.0/1.1] ") + 1),
              tls10_group + " COUNT = 0: given twice in the request\n2 passed, 1 failed\n");

    const std::string empty_secret = "COUNT = 0\npre_master_secret = \nserverHello_random = 11\n"
                                     "clientHello_random = 22\nserver_random = 33\n"
                                     "client_random = 44\n\n";
    dir.write("one.req", "#\n\n[TLS 1.0/1.1]\n[pre-master secret length = 384]\n" + first_case +
                             "[TLS 1.2, SHA-256]\n[key block length = 64]\n" + empty_secret);
    r = run_tool(dir.path(), {"-f", "one.req", "one.rsp"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(dir.read("one.rsp").find("key_block = \r\n"), std::string::npos);
    r = run_tool(dir.path(), {"-f", "one.req", "again.rsp", "--expected", "one.rsp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\n2 passed, 0 failed\n1 of them answered outside the module "
                                "under test (the TLS 1.0/1.1 PRF)\n"))
        << r.out;
}

// A comparison holds the answers, not the trace or the request's values: a long request is
// checked in little more memory than its answers take. Where memory runs out all the same, the
// run says so and leaves no file behind.
TEST(RequestExpected, MemoryStaysWithTheAnswers) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own address space does not fit the limit";
    }
    const case_values v = {std::string(96, '5'), std::string(64, 'a'), std::string(64, 'b'),
                           std::string(64, 'c'), std::string(64, 'd')};
    const std::string group =
        "#\n\n[TLS 1.2, SHA-256]\n[pre-master secret length = 384]\n[key block length = 1024]\n\n";
    const std::string answer = case_response(test_prf::sha256, v, 128).substr(9); // past COUNT = 0
    std::string request = group;
    std::string answers = group;
    constexpr int cases = 50000;
    for (int i = 0; i < cases; ++i) {
        request += case_request(v, std::to_string(i));
        answers += "COUNT = " + std::to_string(i) + answer;
    }
    const scratch_dir dir;
    dir.write("ka/big.req", request);
    dir.write("ka/big.rsp", answers);
    constexpr unsigned long limit = 64UL << 20; // the trace alone would take 27 MB
    tool_run r = run_tool(dir.path(), {"--known-answers", "ka"}, {}, limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "request file (big.req): 50000 tests, 50000 passed, 0 failed\n"
                     "50000 passed, 0 failed\n");
    r = run_tool(dir.path(), {"-f", "ka/big.req", "big.rsp", "--expected", "ka/big.rsp"}, {},
                 limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\n50000 passed, 0 failed\n"));

    // An answer of 32 MB does not fit beside its copies.
    dir.write("huge.rsp", "[TLS 1.0/1.1]\n[pre-master secret length = 384]\n"
                          "[key block length = 268435456]\n\nCOUNT = 0\nmaster_secret = 00\n"
                          "key_block = " +
                              std::string(64UL << 20, '0') + "\n");
    dir.write("old.rsp", "old\n");
    r = run_tool(dir.path(), {"-f", "ka/big.req", "old.rsp", "--expected", "huge.rsp"}, {}, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(dir.read("old.rsp"), "old\n");
    EXPECT_EQ(files_below(dir.path()),
              (std::vector<std::string>{"big.rsp", "huge.rsp", "ka", "ka/big.req", "ka/big.rsp",
                                        "old.rsp"}));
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

    // The request-file modes say a usage fault on standard output, the tool's own on standard
    // error.
    struct place_case {
        std::vector<std::string> args;
        std::string out;
        std::string err{};
    };
    const place_case places[] = {
        {{"-d", "list.txt", "--expected", "answers.rsp"}, "Invalid parameter: --expected\n"},
        {{"--known-answers", "--expected", "answers.rsp"}, "", "Invalid parameter: --expected\n"},
        {{"-f", "tls.req", "r.rsp", "--expected"}, "Missing parameter\n"},
        {{"-f", "tls.req", "r.rsp", "x", "answers.rsp"}, "Too many parameters\n"},
        {{"--known-answers", "a", "b"}, "", "Too many parameters\n"},
    };
    for (const place_case& c : places) {
        SCOPED_TRACE(c.out + c.err);
        r = run_tool(dir.path(), c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(dir.exists("r.rsp"));
    }
}

} // namespace

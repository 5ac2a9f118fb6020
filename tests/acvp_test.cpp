// ACVP vector sets through the whole tool: known answers, every PRF pairing against the tests'
// own PRF, both file forms, expected results, and bad input that must leave nothing written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acvp_fixtures.h"
#include "fips_config.h"
#include "reference_prf.h"
#include "tool_runner.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// Both files come from the test data directory and the response is compared as raw bytes, so key
// order, indentation and the closing newline count as much as the values. The option is in upper
// case here and in lower case in the other tests, which pins that its case does not matter.
// Standard output must stay empty because the response goes to a file.
TEST(Acvp, TheNotesWorkedExampleByteForByte) {
    const scratch_dir dir;
    dir.write("req.json", read_file(TEST_DATA_DIR "/acvp-example-request.json"));
    const tool_run r = run_tool(dir.path(), {"--ACVP", "req.json", "rsp.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("rsp.json"), read_file(TEST_DATA_DIR "/acvp-example-response.json"));
}

// The answers are literals, so this test does not lean on the tests' own PRF: a mistake shared by
// the tool and that PRF would still show here. Each entry becomes a request of one set with one
// group and one test.
TEST(Acvp, TheNotesTableOfAnswers) {
    struct known {
        pairing p;
        size_t key_block_len;
        std::string master_secret;
        // The first 12 bytes as 24 hex digits; the rest of the key block is checked by its length
        // alone.
        std::string key_block_begins;
    };
    // Entries pick their pairing by index and so depend on the order of that array: 0 is v1.0/1.1
    // with MD5+SHA-1, 3 is v1.2 with SHA2-512, and 4 is the TLS-v1.2 algorithm, which takes a
    // session hash in place of the two hello randoms.
    const known answers[] = {
        {pairings[0], 104,
         "051B9EA424B472C5639DB5B6459C2031BACE0E0DC60ECAAB19CB6A23C335FBDBF5DF39946FAD50C7D2289D"
         "74D8A3A93A",
         "A78AB952A09234CA7EA19374"},
        {pairings[3], 128,
         "CE59B52D57D091397745F938E2200008CFB51003F1133D6026E9E662E40A400D80916234E2C838BE9B1DA5"
         "EF10307165",
         "9E9923752F912F6B7B50E5BE"},
        {pairings[4], 128,
         "59884D2236903F7EF3D2B70A694054153AA154D4C6F001072E883192F809DFC71E3C12405B3CBFF0B357C8"
         "C1FFAEC07E",
         "88B18FBE78CAFB0A7AA36645"},
    };
    for (const known& k : answers) {
        SCOPED_TRACE(std::string(k.p.algorithm) + " " + k.p.hash_alg);
        const scratch_dir dir;
        // The table counts bytes and the request counts bits: 104 bytes are asked for as 832 bits
        // and come back as 208 hex digits.
        const auto bits = static_cast<int>(k.key_block_len * 8);
        dir.write("req.json",
                  vector_set(k.p, 7,
                             ordered_json::array({group_for(
                                 k.p, 1, bits, ordered_json::array({test_for(k.p, 1, pms)}))}))
                      .dump());
        // A response path of "-" sends the response to standard output, so it arrives in r.out.
        const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "-"});
        // Ends the test on failure, since parsing output that is not JSON would throw and hide the
        // tool's own message.
        ASSERT_EQ(r.status, 0) << r.err;
        const ordered_json test = ordered_json::parse(r.out)["testGroups"][0]["tests"][0];
        EXPECT_EQ(test["masterSecret"], k.master_secret);
        const std::string key_block = test["keyBlock"];
        EXPECT_EQ(key_block.size(), 2 * k.key_block_len);
        EXPECT_TRUE(key_block.starts_with(k.key_block_begins)) << key_block;
    }
}

// Every pairing in one ACVP message, against the tests' own PRF, with a lower-case secret.
TEST(Acvp, EveryPairingMatchesTheReferencePrf) {
    ordered_json request = ordered_json::array({ordered_json::object({{"acvVersion", "1.0"}})});
    ordered_json expected = request;
    const std::string secret = repeat("c3", 47) + "0f";
    int vs_id = 100;
    for (const pairing& p : pairings) {
        const int bits = p.hash == test_prf::md5_sha1 ? 832 : 1024;
        request.push_back(vector_set(
            p, vs_id,
            ordered_json::array(
                {group_for(p, 5, bits, ordered_json::array({test_for(p, 9, secret)}))})));
        ordered_json answer = vector_set(p, vs_id, {});
        answer["testGroups"] = ordered_json::array({ordered_json::object(
            {{"tgId", 5},
             {"tests", ordered_json::array(
                           {reference_answer(p, 9, secret, static_cast<size_t>(bits / 8))})}})});
        expected.push_back(answer);
        ++vs_id;
    }
    const scratch_dir dir;
    dir.write("req.json", request.dump());
    const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("rsp.json"), expected.dump(2) + "\n");
}

// A bare vector set gives a bare response; keys it does not know are ignored at every level,
// isSample is kept, and other elements of an array stay as they are and where they are.
TEST(Acvp, FileFormsAndUnknownKeys) {
    const pairing& p = pairings[1];
    ordered_json set = vector_set(
        p, 1,
        ordered_json::array({group_for(p, 2, 256, ordered_json::array({test_for(p, 3, pms)}))}));
    // Added after testGroups in the request, yet expected before it in the answer: the response
    // sets its own key order. The url and the two future keys below must vanish from the response.
    set["isSample"] = false;
    set["url"] = "/acvp/v1/testSessions/1/vectorSets/1";
    set["testGroups"][0]["futureGroupKey"] = {1, 2};
    set["testGroups"][0]["tests"][0]["futureTestKey"] = "x";
    ordered_json answer = {
        {"vsId", 1},
        {"algorithm", "kdf-components"},
        {"mode", "tls"},
        {"revision", "1.0"},
        {"isSample", false},
        {"testGroups",
         ordered_json::array(
             {{{"tgId", 2}, {"tests", ordered_json::array({reference_answer(p, 3, pms, 32)})}}})}};
    // Has neither vsId nor testGroups, so it does not count as a vector set and is carried
    // through. Its keys are ones that are dropped or moved in a set; here they must stay as they
    // are.
    const ordered_json session = {
        {"url", "/acvp/v1/testSessions/1"},
        {"vectorSetUrls", ordered_json::array({"/acvp/v1/testSessions/1/vectorSets/1"})},
        {"isSample", true}};
    struct form {
        const char* name;
        ordered_json request;
        ordered_json response;
    };
    // The second form puts the set between two other elements, so a response that gathered the
    // answers at either end of the array would fail.
    const form forms[] = {
        {"bare vector set", set, answer},
        {"array led by a session record",
         ordered_json::array({session, set, ordered_json::object({{"note", "kept"}})}),
         ordered_json::array({session, answer, ordered_json::object({{"note", "kept"}})})},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        const scratch_dir dir;
        // Indented by four while the response is expected with two, so the layout of the request
        // must not leak into the response.
        dir.write("req.json", f.request.dump(4));
        const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("rsp.json"), f.response.dump(2) + "\n");
    }
}

TEST(Acvp, ExpectedResultsTrueAndTampered) {
    const scratch_dir dir;
    const pairing& p = pairings[4];
    dir.write(
        "req.json",
        vector_set(p, 8,
                   ordered_json::array(
                       {group_for(p, 1, 256,
                                  ordered_json::array({test_for(p, 1, pms), test_for(p, 2, pms)})),
                        group_for(p, 2, 512, ordered_json::array({test_for(p, 3, pms)}))}))
            .dump());
    ordered_json truth = ordered_json::array({vector_set(p, 8, ordered_json::array())});
    truth[0]["testGroups"] = ordered_json::array(
        {ordered_json::object({{"tgId", 1},
                               {"tests", ordered_json::array({reference_answer(p, 1, pms, 32),
                                                              reference_answer(p, 2, pms, 32)})}}),
         ordered_json::object(
             {{"tgId", 2}, {"tests", ordered_json::array({reference_answer(p, 3, pms, 64)})}})});
    // NIST's files may be in lower case; the comparison ignores it.
    truth[0]["testGroups"][1]["tests"][0]["keyBlock"] =
        to_hex(from_hex(truth[0]["testGroups"][1]["tests"][0]["keyBlock"]));
    truth.insert(truth.begin(), ordered_json::object({{"acvVersion", "1.0"}}));
    dir.write("truth.json", truth.dump());

    tool_run r =
        run_tool(dir.path(), {"--acvp", "req.json", "rsp.json", "--expected", "truth.json"});
    EXPECT_EQ(r.out, "3 passed, 0 failed\n");
    EXPECT_EQ(r.status, 0);

    ordered_json tampered = truth;
    auto& g1 = tampered[1]["testGroups"][0]["tests"];
    g1[0]["masterSecret"] = repeat("00", 48);
    g1[1]["keyBlock"] = repeat("00", 32);
    tampered[1]["testGroups"][1]["tests"][0]["tcId"] = 4; // 3 missing here, 4 missing there
    dir.write("tampered.json", tampered.dump());
    r = run_tool(dir.path(), {"--acvp", "req.json", "-", "--EXPECTED", "tampered.json"});
    // The set's failures closed by where they lie: every test of the prompt failed, each in
    // another way; the expected test of no prompt is left out of the rule, and said so.
    EXPECT_EQ(r.err, "vsId 8 tgId 1 tcId 1: masterSecret differs\n"
                     "vsId 8 tgId 1 tcId 2: keyBlock differs\n"
                     "vsId 8 tgId 2 tcId 3: not in the expected results\n"
                     "vsId 8 tgId 2 tcId 4: missing\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): where: every test (1 failing test not in "
                     "the prompt left out)\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): map SHA2-256: 256 xx 512\n"
                     "0 passed, 4 failed\n");
    EXPECT_EQ(r.status, 1);
    // The response is written either way.
    EXPECT_EQ(ordered_json::parse(r.out), ordered_json::parse(dir.read("rsp.json")));

    // An answer the expected results lack fails its own test; the others are compared.
    ordered_json lacking = truth;
    lacking[1]["testGroups"][1]["tests"][0].erase("masterSecret");
    dir.write("lacking.json", lacking.dump());
    std::filesystem::remove(dir.path() / "rsp.json");
    r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json", "--expected", "lacking.json"});
    EXPECT_EQ(r.out, "vsId 8 tgId 2 tcId 3: masterSecret missing in the expected results\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): where: keyBlockLength > 256\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): how: masterSecret missing in every failing "
                     "test\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): how: keyBlock right in every test\n"
                     "TLS-v1.2/KDF/RFC7627 (req.json): map SHA2-256: 256 .x 512\n"
                     "2 passed, 1 failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.exists("rsp.json"));

    // A test the expected results hold under another group: misplaced, one failure, the other
    // tests compared.
    ordered_json moved = truth;
    ordered_json& groups = moved[1]["testGroups"];
    groups[1]["tests"].push_back(groups[0]["tests"][1]);
    groups[0]["tests"].erase(1);
    dir.write("moved.json", moved.dump());
    r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json", "--expected", "moved.json",
                              "--verdict", "v.json"});
    EXPECT_EQ(without_finder_lines(r.out),
              "vsId 8 tgId 1 tcId 2: misplaced: the expected results hold it under tgId 2\n"
              "2 passed, 1 failed\n");
    EXPECT_EQ(r.status, 1);
    const ordered_json verdict = ordered_json::parse(dir.read("v.json"));
    EXPECT_EQ(verdict["tests"].size(), 3U);
    for (const ordered_json& t : verdict["tests"]) {
        EXPECT_EQ(t["result"], t["tcId"] == 2 ? "failed" : "passed") << t;
    }
}

// Files that cannot serve: each refused with its reason, nothing written, the request intact.
TEST(Acvp, UnusableFiles) {
    // All cases share this directory, so the checks after each run also catch damage that shows
    // only in the files of another case.
    const scratch_dir dir;
    const std::string request = read_file(TEST_DATA_DIR "/acvp-example-request.json");
    dir.write("req.json", request);
    std::filesystem::create_directory(dir.path() / "d");
    // Expected results whose one test has a keyBlock that is no string, behind an acvVersion
    // element.
    dir.write("bad-key-block.json", "[{\"acvVersion\": \"1.0\"}, {\"vsId\": 42, \"testGroups\": "
                                    "[{\"tgId\": 1, \"tests\": [{\"tcId\": 1, "
                                    "\"masterSecret\": \"00\", \"keyBlock\": 0}]}]}]");
    // Expected results, and names that lead to them.
    const std::string expected = read_file(TEST_DATA_DIR "/acvp-example-response.json");
    dir.write("exp.json", expected);
    // The link's target is relative and is resolved in the directory that holds the link. Together
    // with the hard link it gives exp.json two more names that a comparison of path strings would
    // take for other files.
    std::filesystem::create_symlink("exp.json", dir.path() / "soft.json");
    std::filesystem::create_hard_link(dir.path() / "exp.json", dir.path() / "hard.json");
    struct file_case {
        std::vector<std::string> args;
        std::string err;
    };
    // The directory "d" fails in two ways: opening it for reading works and the read then fails,
    // while opening it for writing fails at once. /dev/full opens but refuses each write for lack
    // of space, so it reaches the write error. The pointer for bad-key-block.json starts with /1
    // because the version element is at index 0.
    const file_case cases[] = {
        {{"--acvp", "none.json", "rsp.json"},
         "Cannot open file: none.json, No such file or directory\n"},
        {{"--acvp", "d", "rsp.json"}, "Cannot read file: d, Is a directory\n"},
        {{"--acvp", "req.json", "req.json"}, "Request and response are the same file: req.json\n"},
        {{"--acvp", "req.json", "d"}, "Cannot open file: d, Is a directory\n"},
        {{"--acvp", "req.json", "/dev/full"},
         "Cannot write file: /dev/full, No space left on device\n"},
        {{"--acvp", "req.json", "rsp.json", "--expected", "d"},
         "Cannot read file: d, Is a directory\n"},
        {{"--acvp", "req.json", "rsp.json", "--expected", "bad-key-block.json"},
         "bad-key-block.json: /1/testGroups/0/tests/0/keyBlock: not a string\n"},
        {{"--acvp", "req.json", "exp.json", "--expected", "exp.json"},
         "Response and expected results are the same file: exp.json\n"},
        {{"--acvp", "req.json", "soft.json", "--expected", "exp.json"},
         "Response and expected results are the same file: soft.json\n"},
        {{"--acvp", "req.json", "hard.json", "--expected", "exp.json"},
         "Response and expected results are the same file: hard.json\n"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.err);
        const tool_run r = run_tool(dir.path(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read("req.json"), request);
        EXPECT_EQ(dir.read("exp.json"), expected);
        // A response moved into place over soft.json would leave a regular file there while
        // exp.json stayed intact, so the link itself is checked too.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "soft.json"));
        EXPECT_FALSE(dir.exists("rsp.json"));
    }
}

TEST(Acvp, CommandLine) {
    const scratch_dir dir;
    const std::vector<std::vector<std::string>> missing = {
        {"--acvp"}, {"--acvp", "a.json"}, {"--acvp", "a.json", "b.json", "--expected"}};
    for (const auto& args : missing) {
        const tool_run r = run_tool(dir.path(), args);
        EXPECT_EQ(r.err, "Missing parameter\n");
        EXPECT_EQ(r.status, 2);
    }
    tool_run r = run_tool(dir.path(), {"--acvp", "a.json", "b.json", "--expected", "c", "d"});
    EXPECT_EQ(r.err, "Too many parameters\n");
    EXPECT_EQ(r.status, 2);
    r = run_tool(dir.path(), {"--acvp", "a.json", "b.json", "c.json"});
    EXPECT_EQ(r.err, "Too many parameters\n");
    EXPECT_EQ(r.status, 2);
    // A usage fault never lands in a response on standard output.
    r = run_tool(dir.path(), {"--acvp", "a.json", "-", "--bogus"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Invalid parameter: --bogus (no such option)\n");
}

// Each bad request: status 1, one message naming the file and the fault's place, and nothing
// written: no response where there was none, an old one kept byte for byte, no temporary file.
TEST(Acvp, BadInputIsRefusedAndNothingIsWritten) {
    const pairing& p = pairings[1];
    // The base of the cases below, each meant to bring in a single fault. It has to stay
    // acceptable as it stands, or the cases would be refused for a reason other than the one they
    // name.
    const ordered_json good = vector_set(
        p, 1,
        ordered_json::array({group_for(p, 1, 256, ordered_json::array({test_for(p, 1, pms)}))}));
    // Works on a copy, so cases cannot affect each other. Assigning through a pointer also adds
    // what is not there: "/isSample" becomes a new key, and "/testGroups/1", one past the end of
    // the array, appends a second group.
    auto with_value = [&](const std::string& pointer, const ordered_json& value) {
        ordered_json j = good;
        j[ordered_json::json_pointer(pointer)] = value;
        return j;
    };
    auto with = [&](const std::string& pointer, const ordered_json& value) {
        return with_value(pointer, value).dump();
    };
    // Given a vsId of its own so that the unsupported testType is the fault found, not a duplicate
    // vsId.
    ordered_json second = with_value("/testGroups/0/testType", "MCT");
    second["vsId"] = 2;
    // Erases through the parent, by key; this suits members of an object, not elements of an
    // array.
    auto without = [&](const std::string& pointer) {
        ordered_json j = good;
        const ordered_json::json_pointer ptr(pointer);
        j[ptr.parent_pointer()].erase(ptr.back());
        return j.dump();
    };
    const std::string t0 = "/testGroups/0/tests/0";
    const std::string long_random = repeat("ab", 1000);
    // Faults that a JSON document cannot hold are made in its text.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        // Replaces the first match alone. If a pattern is not found, the failed expectation names
        // it; the text is then returned unchanged, because replacing at npos would throw.
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Compact output without spaces, which the search patterns below, such as "vsId":1, depend on.
    const std::string text = good.dump();
    const std::string pms_pair = "\"preMasterSecret\":\"" + pms + "\"";
    // A session record whose "N" is carried into the response.
    const std::string carried =
        ordered_json::array({ordered_json::object({{"note", "N"}}), good}).dump();
    // Keys k0 to k39, with the closing brace left off on purpose: the case that uses it appends a
    // second k5 and the brace.
    std::string wide_object = "{\"k0\":0";
    for (int k = 1; k < 40; ++k) {
        wide_object += ",\"k" + std::to_string(k) + "\":0";
    }
    // Has both vsId and testGroups, so it counts as a vector set: it must be refused for its
    // algorithm and not carried along like a session record.
    const ordered_json foreign = {
        {"vsId", 2}, {"algorithm", "ACVP-AES-GCM"}, {"revision", "1.0"}, {"testGroups", {}}};
    struct bad_case {
        std::string request;
        std::string message; // after "req.json: "
    };
    // Values lie just past a rule where they can. 65544 is the next multiple of 8 after 65536, and
    // 1020 leaves 4 when divided by 8. A secret less its first two digits has 47 bytes, or 376
    // bits. The clientRandom values that are not hex have four characters, an even count, so the
    // character is at fault and not the length. A pointer starts with an element's index when the
    // request is an array, and without one when it is a bare set.
    const bad_case cases[] = {
        {"", "empty file"},
        {"{\"vsId\": 1,", "not JSON: line 1, column 12: missing a name for object member"},
        {"42", "neither a vector set nor an array holding vector sets"},
        {"[1E400]", "not JSON: line 1, column 2: number too big to be stored in double"},
        {"[{\"acvVersion\": \"1.0\"}]",
         "an array without a vector set (an object with vsId and testGroups)"},
        {without("/testGroups"), "/testGroups: missing"},
        {with("/vsId", "1"), "/vsId: not an integer"},
        {with("/algorithm", "KDF"),
         "/algorithm: unsupported algorithm \"KDF\" (kdf-components, TLS-v1.2 or TLS-v1.3)"},
        {with("/mode", "KDF"), "/mode: unsupported mode \"KDF\" of kdf-components (tls)"},
        {with("/revision", "RFC7627"),
         "/revision: unsupported revision \"RFC7627\" of kdf-components (1.0)"},
        {with("/isSample", "yes"), "/isSample: not a boolean"},
        {with("/testGroups/0/hashAlg", "SHA-1"),
         "/testGroups/0/hashAlg: \"SHA-1\" does not fit tlsVersion v1.2 (SHA2-256, SHA2-384 or "
         "SHA2-512)"},
        {with("/testGroups/0/tlsVersion", "v1.3"),
         "/testGroups/0/tlsVersion: unsupported tlsVersion \"v1.3\" (v1.0/1.1 or v1.2)"},
        {with("/testGroups/0/testType", "VAL"),
         "/testGroups/0/testType: unsupported testType \"VAL\" (AFT)"},
        {with("/testGroups/0/keyBlockLength", 0),
         "/testGroups/0/keyBlockLength: not a positive multiple of 8"},
        {with("/testGroups/0/keyBlockLength", 1020),
         "/testGroups/0/keyBlockLength: not a positive multiple of 8"},
        {with("/testGroups/0/preMasterSecretLength", 383),
         "/testGroups/0/preMasterSecretLength: not a whole number of bytes"},
        {with("/testGroups/0/tests", ordered_json::object()), "/testGroups/0/tests: not an array"},
        {with(t0, 5), t0 + ": not an object"},
        {without(t0 + "/tcId"), t0 + "/tcId: missing"},
        {with(t0 + "/preMasterSecret", pms + "A"),
         t0 + "/preMasterSecret: not a whole number of bytes"},
        {with(t0 + "/clientRandom", "0x11"), t0 + "/clientRandom: not hex"},
        {with(t0 + "/serverRandom", 17), t0 + "/serverRandom: not a string"},
        {with(t0 + "/preMasterSecret", pms.substr(2)),
         t0 + "/preMasterSecret: 376 bits, but preMasterSecretLength is 384"},
        {with("/testGroups/1", good["testGroups"][0]), "/testGroups/1/tgId: duplicate tgId 1"},
        {with("/testGroups/0/tests/1", good["testGroups"][0]["tests"][0]),
         "/testGroups/0/tests/1/tcId: duplicate tcId 1"},
        {ordered_json::array({good, good}).dump(), "/1/vsId: duplicate vsId"},
        {replaced(text, "\"vsId\":1,", "\"vsId\":1,\"vsId\":1,"), "/vsId: duplicate key"},
        {replaced(text, "\"tgId\":1,", "\"tgId\":1,\"tgId\":2,"),
         "/testGroups/0/tgId: duplicate key"},
        {replaced(text, pms_pair, pms_pair + "," + pms_pair),
         t0 + "/preMasterSecret: duplicate key"},
        // Past the first keys of a wide object too.
        {replaced(carried, "\"N\"", wide_object + ",\"k5\":0}"), "/0/note/k5: duplicate key"},
        // Keys of one object only: an inner object may reuse its outer object's key.
        {replaced(carried, "\"N\"", R"({"a":1,"b":{"a":1},"a":2})"), "/0/note/a: duplicate key"},
        {ordered_json::array({good, foreign}).dump(),
         "/1/algorithm: unsupported algorithm \"ACVP-AES-GCM\" (kdf-components, TLS-v1.2 or "
         "TLS-v1.3)"},
        {with(t0 + "/clientRandom", "abc\n"), t0 + "/clientRandom: not hex"},
        {with(t0 + "/clientRandom", std::string("abc\0", 4)), t0 + "/clientRandom: not hex"},
        {with("/testGroups/0/keyBlockLength", 268435456),
         "/testGroups/0/keyBlockLength: 268435456 bits is more than the 65536 this tool answers"},
        {with("/testGroups/0/keyBlockLength", 65544),
         "/testGroups/0/keyBlockLength: 65544 bits is more than the 65536 this tool answers"},
        // The array, the record and 63 arrays: 65 levels; the 65th opens at the 62nd "/0".
        {replaced(carried, "\"N\"", repeat("[", 63) + repeat("]", 63)),
         "/0/note" + repeat("/0", 62) + ": nested deeper than 64 levels"},
        // Numbers that are not integers of 64 bits are no integers to a field.
        {with("/vsId", 1.0), "/vsId: not an integer"},
        {replaced(text, "\"tgId\":1,", "\"tgId\":1e0,"), "/testGroups/0/tgId: not an integer"},
        {replaced(text, "\"tcId\":1,", "\"tcId\":-0,"), t0 + "/tcId: not an integer"},
        {replaced(text, "\"tcId\":1,", "\"tcId\":123456789012345678901234567890,"),
         t0 + "/tcId: not an integer"},
        {ordered_json::array({ordered_json::object({{"acvVersion", "1.0"}}), good, second}).dump(),
         ""}, // filled below: the pointer begins with the array index
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bad_case& c = cases[i];
        // The empty message marks the last case. Its array holds the version element at 0, the
        // good set at 1 and the bad one at 2, hence "/2". It also shows that a good set ahead of
        // the fault is not answered on its own.
        const std::string message = !c.message.empty()
                                        ? c.message
                                        : "/2/testGroups/0/testType: unsupported testType "
                                          "\"MCT\" (AFT)";
        expect_refused(c.request, message);
    }
}

// Values at the edges of what is taken: a 0-byte secret whether or not the other values of its
// group are empty, the largest key block, and carried elements at the deepest nesting, with
// numbers of every JSON kind and strings of every escape, written back as they stand.
TEST(Acvp, EdgeValuesAreAnsweredAndCarried) {
    // The request is an array of three: a record at index 0, the raw values at 1 and the vector
    // set at 2. The first two must be carried through and the third answered, and the whole
    // response is then compared as text.
    const pairing& p = pairings[4];
    ordered_json all_empty = test_for(p, 1, "");
    for (const char* key : {"sessionHash", "clientRandom", "serverRandom"}) {
        all_empty[key] = "";
    }
    // Group 1 has a test with no bytes in any value, group 2 has an empty secret beside the usual
    // other values, and group 3 asks for 65536 bits, the most the tool answers; 65544 is refused
    // in the test of bad input.
    ordered_json groups =
        ordered_json::array({group_for(p, 1, 256, ordered_json::array({all_empty})),
                             group_for(p, 2, 256, ordered_json::array({test_for(p, 2, "")})),
                             group_for(p, 3, 65536, ordered_json::array({test_for(p, 3, pms)}))});
    // group_for declares 384 bits; an empty secret fits only a declared length of 0.
    groups[0]["preMasterSecretLength"] = 0;
    groups[1]["preMasterSecretLength"] = 0;
    // 62 arrays within the record within the outer array make 64 levels, the deepest taken; the
    // test of bad input uses 63 and is refused.
    const std::string nested = repeat("[", 62) + repeat("]", 62);
    const std::string numbers =
        R"([0,-7,18446744073709551615,-9223372036854775808,1.5,-0.25,1e+300])";
    // A wide object, its keys in no sorted order: they stay in theirs.
    std::string wide = "{";
    // Runs from "k4-3000" through "k3-2999" to "k1-1". The remainder by 7 puts the names out of
    // sorted order, and the full number after it keeps them distinct, since a duplicate key would
    // be refused. The last entry, k = 1, closes the object in place of a comma.
    for (int k = 3000; k > 0; --k) {
        wide += "\"k" + std::to_string(k % 7) + "-" + std::to_string(k) +
                "\":" + std::to_string(k) + (k > 1 ? "," : "}");
    }
    // Holds just numbers that the test's JSON library prints back as they are spelled, among them
    // the largest unsigned and the smallest signed 64-bit integer. That lets the record be checked
    // through dump(); numbers it would respell are kept apart in the raw element.
    const std::string record =
        R"({"nested":)" + nested + R"(,"numbers":)" + numbers + R"(,"wide":)" + wide + "}";
    // Numbers a double would not give back as they stand, and strings of every escape.
    const std::string raw = R"([1.10,1e5,-0,123456789012345678901234567890,-0.0,1E+2,0.1e-3,)"
                            R"("\u0001\u001f\b\t\n\f\r\"\\/\u007f",{"\u0002":0}])";
    const std::string request =
        "[" + record + "," + raw + "," + vector_set(p, 1, groups).dump() + "]";

    // Stands in for reference_answer, which uses the fixtures' randoms: here the secret is empty
    // and the hash and randoms are passed in, so that they can be empty too.
    auto answer = [&](int tc_id, const std::string& hash, const std::string& randoms,
                      size_t key_block_len) {
        // With an empty hash the seed is empty and the label alone is the PRF's input. The key
        // block below is still keyed by 48 bytes, the master secret made here.
        const byte_string master =
            reference_prf(p.hash, {}, "extended master secret", from_hex(hash), 48);
        const byte_string key_block =
            reference_prf(p.hash, master, "key expansion", from_hex(randoms), key_block_len);
        return ordered_json{{"tcId", tc_id},
                            {"masterSecret", upper(to_hex(master))},
                            {"keyBlock", upper(to_hex(key_block))}};
    };
    ordered_json expected = vector_set(p, 1, {});
    expected["testGroups"] = ordered_json::array(
        {{{"tgId", 1}, {"tests", ordered_json::array({answer(1, "", "", 32)})}},
         {{"tgId", 2},
          {"tests",
           ordered_json::array({answer(2, session_hash, server_random + client_random, 32)})}},
         {{"tgId", 3}, {"tests", ordered_json::array({reference_answer(p, 3, pms, 8192)})}}});

    const scratch_dir dir;
    dir.write("req.json", request);
    const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string response = dir.read("rsp.json");
    // Compares parsed values first, so that a wrong answer shows up apart from a wrong layout.
    EXPECT_EQ(ordered_json::parse(response)[2], expected);
    // The record is carried as written (the library indents; its numbers keep their digits).
    EXPECT_EQ(ordered_json::parse(response)[0].dump(), record);
    // Laid out byte for byte as the JSON library lays out the whole response, but for the
    // numbers it would not give back as they stand: those keep their text.
    std::string laid_out =
        ordered_json::array({ordered_json::parse(record), "RAW", expected}).dump(2) + "\n";
    const std::string raw_laid_out =
        "[\n    1.10,\n    1e5,\n    -0,\n"
        "    123456789012345678901234567890,\n    -0.0,\n    1E+2,\n"
        "    0.1e-3,\n    \"\\u0001\\u001f\\b\\t\\n\\f\\r\\\"\\\\/\x7f\",\n"
        "    {\n      \"\\u0002\": 0\n    }\n  ]";
    // Puts that text in place of the string "RAW", five characters with its quotes. Parsing and
    // dumping the raw element would have turned 1.10 into 1.1.
    laid_out.replace(laid_out.find("\"RAW\""), 5, raw_laid_out);
    EXPECT_EQ(response, laid_out);
    EXPECT_NE(response.find("18446744073709551615"), std::string::npos);
    EXPECT_NE(response.find("1e+300"), std::string::npos);
}

// Text that a fast reader might take where JSON does not: raw control characters in strings
// (RapidJSON's 16-byte scan, which long strings reach, lets 0x1a to 0x1f through), escapes of
// lone surrogates, bytes that are no UTF-8; each refused at its place. A leading byte order mark
// is read past.
TEST(Acvp, TextAFastReaderMightTakeIsRefusedAtItsPlace) {
    const pairing& p = pairings[1];
    const std::string good =
        vector_set(
            p, 1,
            ordered_json::array({group_for(p, 1, 256, ordered_json::array({test_for(p, 1, pms)}))}))
            .dump();
    // The note's value starts at column 10.
    const auto carrying = [&](const std::string& note) {
        return "[{\"note\":" + note + "}," + good + "]";
    };
    const std::pair<std::string, std::string> cases[] = {
        {carrying(led_by('"', 40, 'a') + "\x1a\""),
         "not JSON: line 1, column 51: a control character (0x1a) outside any escape"},
        {carrying(std::string("{").append(led_by('"', 41, 'a')) + "\x1f\":1}"),
         "not JSON: line 1, column 53: a control character (0x1f) outside any escape"},
        {carrying(led_by('"', 42, 'a') + "\x19\""),
         "not JSON: line 1, column 53: a control character (0x19) outside any escape"},
        {carrying(std::string("\"a") + '\0' + "b\""),
         "not JSON: line 1, column 12: a control character (0x00) outside any escape"},
        {carrying(R"("\udc00")"),
         "not JSON: line 1, column 11: the surrogate pair in string is invalid"},
        {carrying(R"("a\ud800b")"),
         "not JSON: line 1, column 12: the surrogate pair in string is invalid"},
        {carrying(R"("\ud800\u0041")"),
         "not JSON: line 1, column 11: the surrogate pair in string is invalid"},
        {carrying("\"\xff\""), "not JSON: line 1, column 11: invalid encoding in string"},
        {carrying("\"\xc0\xaf\""), "not JSON: line 1, column 11: invalid encoding in string"},
        {carrying("\"\xed\xa0\x80\""), "not JSON: line 1, column 11: invalid encoding in string"},
        {carrying("\"\xc3\xa9\"x"),
         "not JSON: line 1, column 14: missing a comma or '}' after an object member"},
        {"\n\n  [1,\n   x]", "not JSON: line 4, column 4: invalid value"},
        // An escaped line feed is no line of the file.
        {carrying(R"("a\nb\u000a"x)"),
         "not JSON: line 1, column 22: missing a comma or '}' after an object member"},
    };
    for (const auto& [text, message] : cases) {
        expect_refused(text, message);
    }

    const scratch_dir dir;
    const std::string record = R"({"note":"\u00e9\u20ac\ud83d\ude00 é€😀","n":[-0.0,1.5]})";
    dir.write("plain.json", "[" + record + "," + good + "]");
    dir.write("bom.json", "\xef\xbb\xbf[" + record + "," + good + "]");
    for (const char* name : {"plain.json", "bom.json"}) {
        const tool_run r = run_tool(dir.path(), {"--acvp", name, std::string(name) + ".out"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
    const std::string response = dir.read("plain.json.out");
    EXPECT_EQ(dir.read("bom.json.out"), response);
    EXPECT_EQ(ordered_json::parse(response)[0], ordered_json::parse(record));
}

// The library refuses label and seed over 1024 bytes, without a reason of its own (OpenSSL 3.0's
// provider; 3.5's takes them).
TEST(Acvp, RefusedDerivationNamesItsTest) {
    // Whether the limit applies depends on the library the tests run with, so the test is skipped
    // where such a derivation succeeds.
    if (!module_refuses_long_prf_seeds()) {
        GTEST_SKIP() << "this module takes label and seed beyond 1024 bytes";
    }
    const pairing& p = pairings[1];
    ordered_json set = vector_set(
        p, 3,
        ordered_json::array({group_for(p, 4, 256, ordered_json::array({test_for(p, 5, pms)}))}));
    // Makes the first derivation too long: a label of 13 bytes, this random of 1000 and the
    // server's of 32 come to 1045, over the 1024. The message speaks of 48 bytes of output, the
    // master secret; the key block of this group would be 32.
    set["testGroups"][0]["tests"][0]["clientHelloRandom"] = repeat("ab", 1000);
    const scratch_dir dir;
    dir.write("req.json", set.dump());
    const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "req.json: vsId 3 tgId 4 tcId 5: the library's TLS PRF refused the derivation\n"
              "The library's TLS PRF (SHA256) refused a 48-byte secret, 1045 bytes of label and "
              "seed and 48 bytes of output without giving a reason; it takes at most 1024 bytes "
              "of label and seed\n");
    // A derivation that fails after the request was accepted must leave no response behind either.
    EXPECT_FALSE(dir.exists("rsp.json"));
}

} // namespace

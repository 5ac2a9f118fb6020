// TLS 1.3 key-schedule vector sets through the whole tool: the note's example and answers, every
// hash and running mode against the tests' own schedule, files of all three kinds, expected
// results, and bad input that must leave nothing written.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acvp_fixtures.h"
#include "reference_tls13.h"
#include "tool_runner.h"

namespace {

// The order is fixed by reference_tls13_schedule, whose result tls13_answer pairs with these names
// index by index, and by the rows of answers below. It is also the order of the members in an
// expected response, which is compared as text. resumptionMasterSecret must stay last, since the
// tampering test takes back() for the end of the schedule.
constexpr std::array<const char*, 8> secret_names = {
    "clientEarlyTrafficSecret",       "earlyExporterMasterSecret",
    "clientHandshakeTrafficSecret",   "serverHandshakeTrafficSecret",
    "clientApplicationTrafficSecret", "serverApplicationTrafficSecret",
    "exporterMasterSecret",           "resumptionMasterSecret",
};

// These are the same eleven names that the tool lists when it refuses an hmacAlg. With the three
// running modes they make 33 groups.
constexpr std::array<const char*, 11> hmac_algs = {
    "SHA1",         "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224",
    "SHA2-512/256", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512",
};

// The flags say which of the two secrets a mode takes. They decide what goes into a request and
// what the reference schedule is given, while name is the text sent as runningMode.
struct running_mode {
    const char* name;
    bool psk;
    bool dhe;
};
// Tests pick modes by index (0 is PSK, 1 is DHE, 2 is PSK-DHE), so a new mode belongs at the end.
constexpr std::array<running_mode, 3> modes = {{
    {"PSK", true, false},
    {"DHE", false, true},
    {"PSK-DHE", true, true},
}};

// A test's inputs as hex digits.
struct inputs {
    // Both secrets are held whatever the mode; tls13_test and tls13_answer drop the one the mode
    // does not use. The values are filled in by position, so the order of the fields matters to
    // every initializer.
    std::string psk, dhe, hello_client, hello_server, finished_client, finished_server;
};

// The note's example: psk 01.., dhe 02.., randoms 11.., 22.., 33.. (client's Finished), 44..
const inputs example = {repeat("01", 32), repeat("02", 32), repeat("11", 32),
                        repeat("22", 32), repeat("33", 32), repeat("44", 32)};

// A secret the mode does not use is left out, or with `unused_empty` given as "".
ordered_json tls13_test(int tc_id, const running_mode& mode, const inputs& in,
                        bool unused_empty = false) {
    ordered_json t = {{"tcId", tc_id}};
    // The mode's own secret is always written in full, and unused_empty only touches the other
    // one. Under PSK with the flag set, psk keeps its digits and dhe becomes "". Under PSK-DHE the
    // flag changes nothing.
    if (mode.psk || unused_empty) {
        t["psk"] = mode.psk ? in.psk : "";
    }
    if (mode.dhe || unused_empty) {
        t["dhe"] = mode.dhe ? in.dhe : "";
    }
    t["helloClientRandom"] = in.hello_client;
    t["helloServerRandom"] = in.hello_server;
    t["finishedClientRandom"] = in.finished_client;
    t["finishedServerRandom"] = in.finished_server;
    return t;
}

// NIST's order: the group's parameters after its tests.
ordered_json tls13_group(int tg_id, const char* hmac_alg, const running_mode& mode,
                         ordered_json tests) {
    // The tests come before hmacAlg and runningMode, and ordered_json keeps that order in the
    // file, so the tool has to handle tests whose hash and mode it has not read yet.
    return {{"tgId", tg_id},
            {"testType", "AFT"},
            {"tests", std::move(tests)},
            {"hmacAlg", hmac_alg},
            {"runningMode", mode.name}};
}

ordered_json tls13_set(int vs_id, ordered_json groups) {
    return {{"vsId", vs_id},
            {"algorithm", "TLS-v1.3"},
            {"mode", "KDF"},
            {"revision", "RFC8446"},
            {"testGroups", std::move(groups)}};
}

// The test's answer from the tests' own schedule, as the response holds it.
ordered_json tls13_answer(int tc_id, const char* hmac_alg, const running_mode& mode,
                          const inputs& in) {
    // A secret the mode does not use is passed as nullopt, even if inputs holds digits for it. No
    // flag tells whether the request left it out or gave "", so both forms must lead to the same
    // answer.
    tls13_inputs values{mode.psk ? std::optional(from_hex(in.psk)) : std::nullopt,
                        mode.dhe ? std::optional(from_hex(in.dhe)) : std::nullopt,
                        from_hex(in.hello_client),
                        from_hex(in.hello_server),
                        from_hex(in.finished_client),
                        from_hex(in.finished_server)};
    const std::array<byte_string, 8> secrets = reference_tls13_schedule(hmac_alg, values);
    ordered_json t = {{"tcId", tc_id}};
    // Members are appended in schedule order after tcId, and the digits are upper case, because
    // the callers compare the dumped text and not just the values.
    for (size_t i = 0; i < secrets.size(); ++i) {
        t[secret_names[i]] = upper(to_hex(secrets[i]));
    }
    return t;
}

// Here mode is the vector set's own mode, such as "KDF", not a running_mode. An answer has no hash
// or running mode in its groups, only what the caller puts there.
ordered_json answer_set(int vs_id, const char* algorithm, const char* mode, const char* revision,
                        ordered_json groups) {
    return {{"vsId", vs_id},
            {"algorithm", algorithm},
            {"mode", mode},
            {"revision", revision},
            {"testGroups", std::move(groups)}};
}

ordered_json one_test_set(const char* hmac_alg, const running_mode& mode, const inputs& in) {
    // The ids 43, 1 and 1 come back in the messages that the expected-results test spells out as
    // "vsId 43 tgId 1 tcId 1", so they must change together.
    return tls13_set(43, ordered_json::array({tls13_group(
                             1, hmac_alg, mode, ordered_json::array({tls13_test(1, mode, in)}))}));
}

TEST(AcvpTls13, TheNotesWorkedExampleByteForByte) {
    const scratch_dir dir;
    dir.write("req.json", read_file(TEST_DATA_DIR "/acvp-tls13-example-request.json"));
    const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The files are compared as text, so member order, indentation, letter case and the final
    // newline count as well as the values.
    EXPECT_EQ(dir.read("rsp.json"), read_file(TEST_DATA_DIR "/acvp-tls13-example-response.json"));
}

TEST(AcvpTls13, TheNotesTableOfAnswers) {
    struct row {
        const char* hmac_alg;
        running_mode mode;
        std::array<const char*, 8> begins; // the first 12 bytes of each secret
    };
    // Each prefix is 24 hex digits, which is 12 bytes, in the order of secret_names. These are
    // fixed answers, so they hold even if the tool and the reference schedule were to share a
    // mistake.
    const row rows[] = {
        {"SHA2-384",
         modes[1],
         {"62D3C830F3474E35ED7ACDBA", "6130D9B4F8101A8427A1AEDC", "1657BA2D503132DC5C3F116E",
          "95F7E2B9E3EDFD1B980CF3E4", "78EE205B0CB7FD33951BF8F3", "6CCC6A411CF47FE2D82EF0C6",
          "FDEC74D9947F1905C72BBAC8", "457AAD81BD01ECE4B873DF31"}},
        {"SHA2-256",
         modes[0],
         {"35D9802E0A3D373999507B38", "8E5B5D64CB3833BC2DF784B2", "FBA965AD1CB832A08880ADEE",
          "8282610C60C1B43D2DE06DB8", "9BC65400CC5FB5FECFD112EE", "E166ECD7AE205102C3FBA28D",
          "587AFE3E6FD31DA58EA66E64", "53346E384168D0F5E446D014"}},
    };
    for (const row& k : rows) {
        SCOPED_TRACE(std::string(k.hmac_alg) + " " + k.mode.name);
        const scratch_dir dir;
        dir.write("req.json", one_test_set(k.hmac_alg, k.mode, example).dump());
        // With "-" as the response name the JSON goes to standard output, which is why r.out can
        // be parsed below.
        const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        const ordered_json test = ordered_json::parse(r.out)["testGroups"][0]["tests"][0];
        // A secret is as long as the hash: 48 bytes or 96 digits for SHA2-384, 32 bytes or 64
        // digits for SHA2-256. A row with another hash length needs its own case here.
        const size_t hex_len = std::string(k.hmac_alg) == "SHA2-384" ? 96 : 64;
        for (size_t i = 0; i < secret_names.size(); ++i) {
            const std::string value = test[secret_names[i]];
            // The prefix covers only the first 24 digits, so the length check is what notices a
            // secret cut short or run on.
            EXPECT_EQ(value.size(), hex_len) << secret_names[i];
            EXPECT_TRUE(value.starts_with(k.begins[i])) << secret_names[i] << " " << value;
        }
    }
}

// Every hash and running mode in one vector set, against the tests' own schedule, with values
// of unequal lengths: a 1-byte psk, a 200-byte random, lower-case hex.
TEST(AcvpTls13, EveryHashAndModeMatchesTheReference) {
    // The 200-byte random is longer than the input block of every hash listed, the largest being
    // SHA3-224's 144 bytes, so hashing it takes more than one block.
    const inputs odd = {"5a",     repeat("c7", 17), repeat("0f", 200),
                        "a1b2c3", repeat("de", 33), "0e"};
    ordered_json groups = ordered_json::array();
    ordered_json answers = ordered_json::array();
    int tg_id = 1;
    for (const char* hmac_alg : hmac_algs) {
        for (const running_mode& mode : modes) {
            // The second test of each group has the values in another order of lengths, and a
            // secret its mode does not use as "".
            const inputs turned = {odd.dhe,          odd.psk,          odd.finished_client,
                                   odd.hello_client, odd.hello_server, odd.finished_server};
            // Test ids are 2 * tg_id and 2 * tg_id + 1, so they never repeat across groups: group
            // 1 has 2 and 3, group 2 has 4 and 5, and group 33 has 66 and 67. The answers below
            // must use the same sums.
            groups.push_back(
                tls13_group(tg_id, hmac_alg, mode,
                            ordered_json::array({tls13_test(2 * tg_id, mode, odd),
                                                 tls13_test(2 * tg_id + 1, mode, turned, true)})));
            // The answer for the second test uses turned without any mark for the "" it was sent
            // with, so an empty unused secret must give the same result as one left out.
            answers.push_back(
                {{"tgId", tg_id},
                 {"tests",
                  ordered_json::array({tls13_answer(2 * tg_id, hmac_alg, mode, odd),
                                       tls13_answer(2 * tg_id + 1, hmac_alg, mode, turned)})}});
            ++tg_id;
        }
    }
    const scratch_dir dir;
    dir.write("req.json", tls13_set(9, groups).dump());
    const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One comparison covers all 66 tests, including the order of groups and tests, which must
    // follow the request.
    EXPECT_EQ(dir.read("rsp.json"),
              answer_set(9, "TLS-v1.3", "KDF", "RFC8446", answers).dump(2) + "\n");
}

// One vector set of each kind: in one array, and each alone as a bare object.
TEST(AcvpTls13, OneFileOfAllThreeKinds) {
    // Both are taken by position from the fixtures' list, so reordering that list changes what
    // this test covers.
    const pairing& components = pairings[0];
    const pairing& extended = pairings[5];
    // The group asks for 832 bits and prf_answer below expects 104 bytes, which is the same length
    // (104 * 8 = 832). Change one with the other.
    const auto prf_set = [](const pairing& p, int vs_id) {
        return vector_set(p, vs_id,
                          ordered_json::array(
                              {group_for(p, 1, 832, ordered_json::array({test_for(p, 1, pms)}))}));
    };
    const auto prf_answer = [](const pairing& p, int vs_id) {
        // The request builder is reused for the header members, and the groups are then replaced
        // by the answers.
        ordered_json a = vector_set(p, vs_id, {});
        a["testGroups"] = ordered_json::array(
            {{{"tgId", 1}, {"tests", ordered_json::array({reference_answer(p, 1, pms, 104)})}}});
        return a;
    };
    const ordered_json tls13_request = one_test_set("SHA2-256", modes[2], example);
    const ordered_json tls13_response = answer_set(
        43, "TLS-v1.3", "KDF", "RFC8446",
        ordered_json::array(
            {{{"tgId", 1},
              {"tests", ordered_json::array({tls13_answer(1, "SHA2-256", modes[2], example)})}}}));
    // In the array form this element comes back at the head of the response. The bare objects have
    // none, and their responses are expected without one.
    const ordered_json version = {{"acvVersion", "1.0"}};
    struct form {
        ordered_json request;
        ordered_json response;
    };
    const form forms[] = {
        {ordered_json::array(
             {version, prf_set(components, 1), prf_set(extended, 2), tls13_request}),
         ordered_json::array(
             {version, prf_answer(components, 1), prf_answer(extended, 2), tls13_response})},
        {prf_set(components, 1), prf_answer(components, 1)},
        {prf_set(extended, 2), prf_answer(extended, 2)},
        {tls13_request, tls13_response},
    };
    for (const form& f : forms) {
        // The start of the request is enough to tell the forms apart in a failure message.
        SCOPED_TRACE(f.request.dump().substr(0, 60));
        const scratch_dir dir;
        dir.write("req.json", f.request.dump());
        const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("rsp.json"), f.response.dump(2) + "\n");
    }
}

// True expected results pass; a copy with any one secret changed fails and names that secret.
TEST(AcvpTls13, ExpectedResultsTrueAndTampered) {
    const scratch_dir dir;
    const ordered_json request = one_test_set("SHA2-384", modes[2], example);
    dir.write("req.json", request.dump());
    // The expected results are an array with a version element, while the request is a bare
    // object, so the two files need not have the same form. The vector set is therefore at index 1
    // in the edits below.
    const ordered_json truth = ordered_json::array(
        {ordered_json::object({{"acvVersion", "1.0"}}),
         answer_set(43, "TLS-v1.3", "KDF", "RFC8446",
                    ordered_json::array({{{"tgId", 1},
                                          {"tests", ordered_json::array({tls13_answer(
                                                        1, "SHA2-384", modes[2], example)})}}}))});
    dir.write("truth.json", truth.dump());
    tool_run r =
        run_tool(dir.path(), {"--acvp", "req.json", "rsp.json", "--expected", "truth.json"});
    EXPECT_EQ(r.out, "1 passed, 0 failed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const char* name : secret_names) {
        SCOPED_TRACE(name);
        // Each round starts from the true results, so exactly one secret is wrong at a time.
        ordered_json tampered = truth;
        std::string value = tampered[1]["testGroups"][0]["tests"][0][name];
        // Digits 0 to 9 are the first five bytes, so digit 10 opens the sixth. A '0' becomes '1'
        // and anything else becomes '0', so the digit always changes and the value stays valid hex
        // of the same length.
        value[10] = value[10] == '0' ? '1' : '0';
        tampered[1]["testGroups"][0]["tests"][0][name] = value;
        dir.write("tampered.json", tampered.dump());
        r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json", "--expected", "tampered.json"});
        // The tampered byte is the secret's sixth; the last secret is the schedule's last.
        const std::string set = "TLS-v1.3/KDF/RFC8446 (req.json): ";
        // The line "every secret from ... on wrong" is expected only for the last secret, because
        // after any other one the later secrets are still right. The test for it compares
        // pointers, not text, which works because name is copied from secret_names itself.
        EXPECT_EQ(r.out,
                  "vsId 43 tgId 1 tcId 1: " + std::string(name) + " differs\n" + set +
                      "where: every test\n" + set + "how: " + name +
                      " right for its first 5 bytes in every failing test\n" +
                      (name == secret_names.back() ? set + "how: every secret from " + name +
                                                         " on wrong, the earlier ones right\n"
                                                   : "") +
                      set + "map SHA2-384 PSK-DHE: 32 x 32\n0 passed, 1 failed\n");
        EXPECT_EQ(r.status, 1);
    }
    // A secret missing from the expected results fails its test; the response is written.
    ordered_json short_of_one = truth;
    short_of_one[1]["testGroups"][0]["tests"][0].erase("exporterMasterSecret");
    dir.write("short.json", short_of_one.dump());
    // A new response name is used because rsp.json is left from the earlier runs and would not
    // show that this run wrote anything.
    r = run_tool(dir.path(), {"--acvp", "req.json", "out.json", "--expected", "short.json"});
    EXPECT_EQ(r.out, "vsId 43 tgId 1 tcId 1: exporterMasterSecret missing in the expected "
                     "results\n"
                     "TLS-v1.3/KDF/RFC8446 (req.json): where: every test\n"
                     "TLS-v1.3/KDF/RFC8446 (req.json): how: exporterMasterSecret missing in every "
                     "failing test\n"
                     "TLS-v1.3/KDF/RFC8446 (req.json): map SHA2-384 PSK-DHE: 32 x 32\n"
                     "0 passed, 1 failed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.exists("out.json"));
}

TEST(AcvpTls13, BadInputIsRefusedAndNothingIsWritten) {
    // PSK-DHE is the base because it needs both secrets, so removing or emptying either one is an
    // error.
    const ordered_json good = one_test_set("SHA2-256", modes[2], example);
    // Assigning through a pointer adds what is not there yet: "/testGroups/0/tests/1" appends a
    // second test to the array of one, which makes the duplicate tcId case.
    const auto with = [&](const std::string& pointer, const ordered_json& value) {
        ordered_json j = good;
        j[ordered_json::json_pointer(pointer)] = value;
        return j.dump();
    };
    // The member is erased from its parent by name, so the pointer must end in an object's member
    // and not in an array index.
    const auto without = [&](const std::string& pointer) {
        ordered_json j = good;
        const ordered_json::json_pointer ptr(pointer);
        j[ptr.parent_pointer()].erase(ptr.back());
        return j.dump();
    };
    // These paths both find the place to edit and begin the expected message, since the tool
    // reports an error by its JSON pointer.
    const std::string g0 = "/testGroups/0";
    const std::string t0 = g0 + "/tests/0";
    // Only the mode and one value change, so the other secret of the base request stays. With PSK
    // and an empty psk, dhe is still set though unused, and the expected message shows that psk is
    // reported first.
    const auto in_mode = [&](const char* mode, const std::string& pointer,
                             const ordered_json& value) {
        ordered_json j = good;
        j["testGroups"][0]["runningMode"] = mode;
        j[ordered_json::json_pointer(pointer)] = value;
        return j.dump();
    };
    struct bad_case {
        std::string request;
        std::string message; // after "req.json: "
    };
    // An unused secret is still checked for form: under DHE, a psk of "0x" is "not hex", and only
    // the well-formed "0A" gets as far as "not used". "ABC" has valid digits but makes one and a
    // half bytes, while "GG" has an even length but no valid digits. The lower-case "kdf" and
    // "psk" show that names are matched by exact case.
    const bad_case cases[] = {
        {with("/mode", "kdf"), "/mode: unsupported mode \"kdf\" of TLS-v1.3 (KDF)"},
        {with("/revision", "RFC7627"),
         "/revision: unsupported revision \"RFC7627\" of TLS-v1.3 (RFC8446)"},
        {with(g0 + "/hmacAlg", "SHA2-256/128"),
         g0 + "/hmacAlg: unsupported hmacAlg \"SHA2-256/128\" (SHA1, SHA2-224, SHA2-256, "
              "SHA2-384, SHA2-512, SHA2-512/224, SHA2-512/256, SHA3-224, SHA3-256, SHA3-384 or "
              "SHA3-512)"},
        {with(g0 + "/runningMode", "psk"),
         g0 + "/runningMode: unsupported runningMode \"psk\" (PSK, DHE or PSK-DHE)"},
        {without(g0 + "/runningMode"), g0 + "/runningMode: missing"},
        {with(g0 + "/testType", "MCT"), g0 + "/testType: unsupported testType \"MCT\" (AFT)"},
        {without(t0 + "/psk"), t0 + "/psk: missing"},
        {with(t0 + "/psk", ""), t0 + "/psk: empty"},
        {without(t0 + "/dhe"), t0 + "/dhe: missing"},
        {with(t0 + "/dhe", ""), t0 + "/dhe: empty"},
        {in_mode("PSK", t0 + "/dhe", "00"), t0 + "/dhe: not used in runningMode PSK"},
        {in_mode("DHE", t0 + "/psk", "0A"), t0 + "/psk: not used in runningMode DHE"},
        {in_mode("PSK", t0 + "/psk", ""), t0 + "/psk: empty"},
        {in_mode("DHE", t0 + "/psk", "0x"), t0 + "/psk: not hex"},
        {without(t0 + "/helloClientRandom"), t0 + "/helloClientRandom: missing"},
        {with(t0 + "/helloServerRandom", ""), t0 + "/helloServerRandom: empty"},
        {with(t0 + "/finishedClientRandom", "ABC"),
         t0 + "/finishedClientRandom: not a whole number of bytes"},
        {with(t0 + "/finishedServerRandom", "GG"), t0 + "/finishedServerRandom: not hex"},
        {with(t0 + "/finishedServerRandom", 44), t0 + "/finishedServerRandom: not a string"},
        {with(g0 + "/tests/1", good["testGroups"][0]["tests"][0]),
         g0 + "/tests/1/tcId: duplicate tcId 1"},
    };
    for (const bad_case& c : cases) {
        expect_refused(c.request, c.message);
    }
}

} // namespace

// The pre-flight: the registration of what the module serves, vector sets drawn over a
// registration's domain with the reference's answers, and the module checked against them.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fips_config.h"
#include "tool_runner.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

const std::vector<std::string> kind_folders = {"TLS-v1.2-KDF-RFC7627", "TLS-v1.3-KDF-RFC8446",
                                               "cavs-tls", "generated-by.json",
                                               "kdf-components-tls-1.0"};

// Every file below `dir` with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        files[fs::relative(e.path(), dir).string()] =
            e.is_regular_file() ? read_file(e.path()) : "";
    }
    return files;
}

ordered_json vector_set(const fs::path& file) {
    ordered_json j = ordered_json::parse(read_file(file));
    return j.is_array() ? j[1] : j;
}

// A group as "hashAlg tlsVersion keyBlockLength tests", or "hmacAlg runningMode tests".
std::vector<std::string> groups_of(const fs::path& prompt) {
    std::vector<std::string> groups;
    const ordered_json set = vector_set(prompt);
    for (const ordered_json& g : set["testGroups"]) {
        std::string s;
        for (const char* key : {"hashAlg", "tlsVersion", "hmacAlg", "runningMode"}) {
            if (g.contains(key)) {
                s += g[key].get<std::string>() + " ";
            }
        }
        if (g.contains("keyBlockLength")) {
            s += std::to_string(g["keyBlockLength"].get<int>()) + " ";
        }
        groups.push_back(s + std::to_string(g["tests"].size()));
    }
    return groups;
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// The capability in an array of its own. (GCC 12 warns falsely on "[" + a temporary string.)
std::string in_array(const std::string& capability) {
    std::string text = "[";
    text += capability;
    text += "]";
    return text;
}

const std::string kdf_capability =
    R"({"algorithm": "kdf-components", "mode": "tls", "revision": "1.0",
        "tlsVersion": ["v1.0/1.1", "v1.2"], "hashAlg": ["SHA2-384"],
        "keyBlockLength": [{"min": 512, "max": 1024, "increment": 8}]})";
const std::string ems_capability =
    R"({"algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627", "hashAlg": ["SHA2-512"]})";
const std::string tls13_capability =
    R"({"algorithm": "TLS-v1.3", "mode": "KDF", "revision": "RFC8446",
        "hmacAlg": ["SHA3-256"], "runningMode": ["PSK"]})";
const std::string aes_capability = R"({"algorithm": "ACVP-AES-GCM", "revision": "1.0"})";
// What a set line adds for the tests answered outside the module (this provider has no MD5).
const std::string outside_note = " not checked (TLS 1.0/1.1 answered outside the module)";

TEST(Preflight, RegistrationOfTheBuiltProvider) {
    const scratch_dir dir;
    const tool_run r = run_tool(dir.path(), {"--registration"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json reg = ordered_json::parse(r.out);
    ASSERT_TRUE(reg.is_array());
    EXPECT_EQ(reg[0], ordered_json({{"acvVersion", "1.0"}}));
    EXPECT_EQ(reg[1]["isSample"], false);
    // A module that marks the TLS 1.2 master secret without EMS gets no kdf-components v1.2,
    // and is told why.
    const bool marks = module_marks_master_secret_without_ems();
    const ordered_json& algorithms = reg[1]["algorithms"];
    ASSERT_EQ(algorithms.size(), marks ? 2U : 3U);
    const ordered_json sha2 = {"SHA2-256", "SHA2-384", "SHA2-512"};
    const ordered_json domain = {{{"min", 512}, {"max", 1024}, {"increment", 8}}};
    // The FIPS provider of OpenSSL 3.0 has no MD5: TLS 1.0/1.1 is left out, and said why.
    if (!marks) {
        EXPECT_EQ(algorithms[0], ordered_json({{"algorithm", "kdf-components"},
                                               {"mode", "tls"},
                                               {"revision", "1.0"},
                                               {"tlsVersion", {"v1.2"}},
                                               {"hashAlg", sha2},
                                               {"keyBlockLength", domain}}));
    }
    EXPECT_EQ(algorithms[marks ? 0 : 1], ordered_json({{"algorithm", "TLS-v1.2"},
                                                       {"mode", "KDF"},
                                                       {"revision", "RFC7627"},
                                                       {"hashAlg", sha2},
                                                       {"keyBlockLength", domain}}));
    EXPECT_EQ(algorithms[marks ? 1 : 2],
              ordered_json({{"algorithm", "TLS-v1.3"},
                            {"mode", "KDF"},
                            {"revision", "RFC8446"},
                            {"hmacAlg", {"SHA2-256", "SHA2-384"}},
                            {"runningMode", {"DHE", "PSK", "PSK-DHE"}}}));
    EXPECT_EQ(r.err,
              std::string("kdf-components: tlsVersion v1.0/1.1 left out: the FIPS provider does "
                          "not serve the TLS 1.0/1.1 PRF (MD5 and SHA-1); the request files' TLS "
                          "1.0/1.1 groups are answered outside the module\n") +
                  (marks ? "kdf-components: tlsVersion v1.2 left out: the module marks the TLS 1.2 "
                           "master secret without the extended master secret not approved (its "
                           "approved-service indicator says 0); the extended master secret is "
                           "TLS-v1.2/KDF/RFC7627's\n"
                         : ""));
    const tool_run to_file = run_tool(dir.path(), {"--registration", "reg.json"});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(dir.read("reg.json"), r.out);
}

// Every form a registration comes in, other algorithms beside the TLS KDFs passed over; the
// groups follow the registration, and the module passes the sets they make.
TEST(Preflight, GeneratedSetsFollowTheRegistration) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const std::string all = kdf_capability + "," + ems_capability + "," + tls13_capability;
    struct form {
        const char* name;
        std::string text;
        std::string err; // what is passed over
    };
    // The RFC7627 capability gives no keyBlockLength: NIST's default, said once.
    const std::string by_default = ": keyBlockLength absent: NIST's default, 1024 bits\n";
    const form forms[] = {
        {"the protocol array",
         R"([{"acvVersion": "1.0"}, {"isSample": false, "algorithms": [)" + all + "," +
             aes_capability + "]}]",
         "reg.json: /1/algorithms/1" + by_default +
             "reg.json: /1/algorithms/3: ACVP-AES-GCM passed over: not a TLS KDF\n"},
        {"the object with algorithms", R"({"algorithms": [)" + aes_capability + "," + all + "]}",
         "reg.json: /algorithms/0: ACVP-AES-GCM passed over: not a TLS KDF\nreg.json: "
         "/algorithms/2" +
             by_default},
        {"an array of capabilities", "[" + all + "]", "reg.json: /1" + by_default},
        // Every element is read, holders of capabilities and capabilities in any mix.
        {"two holders and a capability between",
         R"([{"acvVersion": "1.0"}, {"algorithms": [)" + kdf_capability + "]}, " + ems_capability +
             R"(, {"algorithms": [)" + tls13_capability + "]}]",
         "reg.json: /2" + by_default},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        const scratch_dir dir;
        dir.write("reg.json", f.text);
        tool_run r = run_tool(dir.path(), {"--generate", "reg.json", "out", "--seed", "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(names_in(dir.path() / "out"), kind_folders);
        const fs::path out = dir.path() / "out";
        EXPECT_EQ(groups_of(out / "kdf-components-tls-1.0/prompt.json"),
                  (std::vector<std::string>{"SHA-1 v1.0/1.1 512 100", "SHA-1 v1.0/1.1 1024 100",
                                            "SHA2-384 v1.2 512 100", "SHA2-384 v1.2 1024 100"}));
        EXPECT_EQ(groups_of(out / "TLS-v1.2-KDF-RFC7627/prompt.json"),
                  std::vector<std::string>{"SHA2-512 1024 100"});
        EXPECT_EQ(groups_of(out / "TLS-v1.3-KDF-RFC8446/prompt.json"),
                  std::vector<std::string>(5, "SHA3-256 PSK 25"));
        // The request format holds both kdf-components hashes here.
        EXPECT_EQ(names_in(out / "cavs-tls"), (std::vector<std::string>{"tls.req", "tls.rsp"}));
        r = run_tool(dir.path(), {"--known-answers", "out"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The TLS 1.0/1.1 groups are answered outside this module: counted apart.
        EXPECT_EQ(
            r.out,
            "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 100 tests, 100 passed, 0 failed\n"
            "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 125 tests, 125 passed, 0 failed\n"
            "request file (cavs-tls/tls.req): 400 tests, 200 passed, 0 failed, 200" +
                outside_note +
                "\n"
                "kdf-components/tls/1.0 (kdf-components-tls-1.0): 400 tests, 200 passed, 0 "
                "failed, 200" +
                outside_note +
                "\n"
                "not checked: request file (cavs-tls/tls.req): 200 tests (TLS 1.0/1.1 answered "
                "outside the module)\n"
                "not checked: kdf-components/tls/1.0 (kdf-components-tls-1.0): 200 tests (TLS "
                "1.0/1.1 answered outside the module)\n"
                "625 passed, 0 failed\n");
    }

    // NIST's sample registration is one capability object with its session's keys beside it;
    // lengths may be listed one by one, and the domain's keys capitalised.
    const scratch_dir dir;
    dir.write("reg.json", R"({"vsId": 0, "isSample": true, "conformances": [],
        "algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627", "hashAlg": ["SHA2-256"],
        "keyBlockLength": [{"Min": 512, "Max": 528, "Increment": 16}, 1024]})");
    const tool_run r = run_tool(dir.path(), {"--generate", "reg.json", "out", "--seed", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir.path() / "out"),
              (std::vector<std::string>{"TLS-v1.2-KDF-RFC7627", "generated-by.json"}));
    EXPECT_EQ(groups_of(dir.path() / "out/TLS-v1.2-KDF-RFC7627/prompt.json"),
              (std::vector<std::string>{"SHA2-256 512 20", "SHA2-256 1024 20"}));
}

// NIST's draw for a registration, group for group and count for count: 100 tests a TLS PRF
// group (20 when the session is a sample), at the smallest and the largest key block length.
TEST(Preflight, NistDrawFollowsTheRegistration) {
    const std::string kdf_head =
        R"("algorithm": "kdf-components", "mode": "tls", "revision": "1.0")";
    const std::string ems_head = R"("algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627")";
    struct row {
        const char* name;
        std::string registration;
        const char* folder;
        std::vector<std::string> groups;
        bool sample;
    };
    const row rows[] = {
        {"one hash, not a sample",
         "{" + kdf_head +
             R"(, "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256"], "isSample": false,
                "keyBlockLength": [{"min": 512, "max": 1024, "increment": 8}]})",
         "kdf-components-tls-1.0",
         {"SHA2-256 v1.2 512 100", "SHA2-256 v1.2 1024 100"},
         false},
        {"three hashes, the holder's isSample",
         R"([{"acvVersion": "1.0"}, {"isSample": true, "algorithms": [{)" + kdf_head +
             R"(, "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-512", "SHA2-256", "SHA2-384"],
                "keyBlockLength": [{"min": 512, "max": 640, "increment": 64}]}]}])",
         "kdf-components-tls-1.0",
         {"SHA2-512 v1.2 512 20", "SHA2-512 v1.2 640 20", "SHA2-256 v1.2 512 20",
          "SHA2-256 v1.2 640 20", "SHA2-384 v1.2 512 20", "SHA2-384 v1.2 640 20"},
         true},
        {"the capability's isSample before the holder's",
         R"({"isSample": true, "algorithms": [{)" + ems_head +
             R"(, "isSample": false, "hashAlg": ["SHA2-384"], "keyBlockLength": [1024]}]})",
         "TLS-v1.2-KDF-RFC7627",
         {"SHA2-384 1024 100"},
         false},
        {"a domain with min = max",
         "{" + ems_head +
             R"(, "hashAlg": ["SHA2-384"],
                "keyBlockLength": [{"min": 768, "max": 768, "increment": 8}]})",
         "TLS-v1.2-KDF-RFC7627",
         {"SHA2-384 768 100"},
         false},
        {"two lengths and a range between them",
         "{" + ems_head +
             R"(, "hashAlg": ["SHA2-256"], "isSample": true,
                "keyBlockLength": [896, {"min": 640, "max": 704, "increment": 32}, 576]})",
         "TLS-v1.2-KDF-RFC7627",
         {"SHA2-256 576 20", "SHA2-256 896 20"},
         true},
        {"the default lengths",
         "{" + kdf_head + R"(, "tlsVersion": ["v1.0/1.1", "v1.2"], "hashAlg": ["SHA2-256"]})",
         "kdf-components-tls-1.0",
         {"SHA-1 v1.0/1.1 832 100", "SHA2-256 v1.2 1024 100"},
         false},
        {"the default length of the extended master secret",
         "{" + ems_head + R"(, "hashAlg": ["SHA2-512"]})",
         "TLS-v1.2-KDF-RFC7627",
         {"SHA2-512 1024 100"},
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const scratch_dir dir;
        dir.write("reg.json", r.registration);
        const tool_run run = run_tool(dir.path(), {"--generate", "reg.json", "out", "--seed", "4"});
        ASSERT_EQ(run.status, 0) << run.err;
        const fs::path folder = dir.path() / "out" / r.folder;
        EXPECT_EQ(groups_of(folder / "prompt.json"), r.groups);
        for (const char* file : {"prompt.json", "expectedResults.json"}) {
            EXPECT_EQ(vector_set(folder / file)["isSample"], r.sample) << file;
        }
    }
}

// The values of a TLS 1.3 test, as their lengths in bytes.
std::vector<std::size_t> value_lengths(const ordered_json& test) {
    std::vector<std::size_t> lengths;
    for (const char* key : {"psk", "dhe", "helloClientRandom", "helloServerRandom",
                            "finishedClientRandom", "finishedServerRandom"}) {
        if (test.contains(key)) {
            lengths.push_back(test[key].get<std::string>().size() / 2);
        }
    }
    return lengths;
}

const std::string tls13_two_hashes =
    R"({"algorithm": "TLS-v1.3", "mode": "KDF", "revision": "RFC8446",
        "hmacAlg": ["SHA2-256", "SHA2-384"], "runningModes": ["DHE", "PSK", "PSK-DHE"]})";

// NIST's TLS 1.3 draw: five groups a hash of 25 tests, each group's values of one length of 32
// to 256 bytes; every hash the same five lengths, at least two of them below 64 bytes (five of
// the eight candidates are), and every running mode.
TEST(Preflight, NistTls13LengthsOverSeeds) {
    std::set<std::size_t> seen;
    for (const char* seed : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(seed);
        const scratch_dir dir;
        dir.write("reg.json", tls13_two_hashes);
        ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "out", "--seed", seed}).status,
                  0);
        const ordered_json set = vector_set(dir.path() / "out/TLS-v1.3-KDF-RFC8446/prompt.json");
        std::map<std::string, std::vector<std::size_t>> lengths;
        std::map<std::string, std::set<std::string>> modes;
        for (const ordered_json& g : set["testGroups"]) {
            ASSERT_EQ(g["tests"].size(), 25U);
            const std::size_t len = value_lengths(g["tests"][0])[0];
            for (const ordered_json& t : g["tests"]) {
                for (const std::size_t l : value_lengths(t)) {
                    EXPECT_EQ(l, len) << t.dump();
                }
            }
            EXPECT_TRUE(len >= 32 && len <= 256) << len;
            lengths[g["hmacAlg"]].push_back(len);
            modes[g["hmacAlg"]].insert(g["runningMode"].get<std::string>());
            seen.insert(len);
        }
        ASSERT_EQ(lengths.size(), 2U);
        EXPECT_EQ(lengths["SHA2-256"], lengths["SHA2-384"]);
        EXPECT_EQ(lengths["SHA2-256"].size(), 5U);
        EXPECT_GE(std::count_if(lengths["SHA2-256"].begin(), lengths["SHA2-256"].end(),
                                [](std::size_t l) { return l < 64; }),
                  2);
        for (const auto& [hash, m] : modes) {
            EXPECT_EQ(m.size(), 3U) << hash;
        }
    }
    // Past one hash block (64 bytes) too, where NIST's older samples never went.
    EXPECT_GT(*seen.rbegin(), 64U);
}

// The whole domain: every key block length of the domain and every TLS 1.3 length once at
// least, beside NIST's groups; the request files draw inputs of their own; the record says what
// made the tree.
TEST(Preflight, WholeDomainCoversEveryPoint) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const std::string registration =
        R"([{"algorithm": "kdf-components", "mode": "tls", "revision": "1.0",
             "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256"],
             "keyBlockLength": [{"min": 512, "max": 560, "increment": 16}]},
            {"algorithm": "TLS-v1.3", "mode": "KDF", "revision": "RFC8446",
             "hmacAlg": ["SHA2-256"], "runningModes": ["PSK"]}])";
    const scratch_dir dir;
    dir.write("reg.json", registration);
    const tool_run r =
        run_tool(dir.path(), {"--domain", "whole", "--generate", "reg.json", "out", "--seed", "9"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir.path() / "out";
    EXPECT_EQ(groups_of(out / "kdf-components-tls-1.0/prompt.json"),
              (std::vector<std::string>{"SHA2-256 v1.2 512 100", "SHA2-256 v1.2 560 100",
                                        "SHA2-256 v1.2 512 1", "SHA2-256 v1.2 528 1",
                                        "SHA2-256 v1.2 544 1", "SHA2-256 v1.2 560 1"}));
    std::set<std::size_t> covered;
    const ordered_json tls13 = vector_set(out / "TLS-v1.3-KDF-RFC8446/prompt.json");
    for (const ordered_json& g : tls13["testGroups"]) {
        for (const ordered_json& t : g["tests"]) {
            covered.insert(value_lengths(t)[0]);
        }
    }
    EXPECT_EQ(covered.size(), 225U);
    EXPECT_EQ(*covered.begin(), 32U);
    EXPECT_EQ(*covered.rbegin(), 256U);

    // No pre-master secret of the vector set stands in the request file.
    std::string request = read_file(out / "cavs-tls/tls.req");
    const ordered_json kdf = vector_set(out / "kdf-components-tls-1.0/prompt.json");
    for (const ordered_json& g : kdf["testGroups"]) {
        for (const ordered_json& t : g["tests"]) {
            std::string pms = t["preMasterSecret"];
            std::transform(pms.begin(), pms.end(), pms.begin(), ::tolower);
            EXPECT_EQ(request.find(pms), std::string::npos) << pms;
        }
    }
    const ordered_json record = ordered_json::parse(read_file(out / "generated-by.json"));
    EXPECT_EQ(record["generatedBy"], std::string("tls-kdf-vectors ") + TLS_KDF_VERSION);
    EXPECT_EQ(record["seed"], "9");
    EXPECT_EQ(record["domain"], "whole");
    EXPECT_EQ(record["registration"], registration);

    // Made again from the record alone, byte for byte; --known-answers passes over the record.
    dir.write("again.json", record["registration"].get<std::string>());
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "again.json", "again", "--seed",
                                    record["seed"].get<std::string>(), "--domain",
                                    record["domain"].get<std::string>()})
                  .status,
              0);
    EXPECT_EQ(tree(out), tree(dir.path() / "again"));
    const tool_run check = run_tool(dir.path(), {"--known-answers", "out"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
}

// A module broken only where a message is longer than 128 bytes (two SHA-256 blocks): the
// whole-domain self-check fails in exactly the TLS 1.3 groups whose values are that long.
TEST(Preflight, LongTls13ValuesCaughtInExactlyTheirGroups) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const scratch_dir dir;
    dir.write("reg.json", tls13_two_hashes);
    const tool_run r =
        run_tool(dir.path(), {"--self-check", "reg.json", "--seed", "5"},
                 {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_LONG", "128"}});
    EXPECT_EQ(r.status, 1);
    std::set<long> failed;
    for (std::size_t at = r.out.find("tgId "); at != std::string::npos;
         at = r.out.find("tgId ", at + 1)) {
        failed.insert(std::stol(r.out.substr(at + 5)));
    }
    ASSERT_EQ(
        run_tool(dir.path(), {"--generate", "reg.json", "g", "--seed", "5", "--domain", "whole"})
            .status,
        0);
    std::set<long> long_groups;
    const ordered_json set = vector_set(dir.path() / "g/TLS-v1.3-KDF-RFC8446/prompt.json");
    for (const ordered_json& g : set["testGroups"]) {
        if (value_lengths(g["tests"][0])[0] > 128) {
            long_groups.insert(g["tgId"].get<long>());
        }
    }
    // 128 lengths past 128 bytes, per hash and mode.
    EXPECT_GE(long_groups.size(), 2U * 3 * 128);
    EXPECT_EQ(failed, long_groups);
}

TEST(Preflight, RegistrationFaultsWriteNothing) {
    const auto with = [](const std::string& from, const std::string& to) {
        return replaced(kdf_capability, from, to);
    };
    struct fault {
        std::string text;
        std::string err;
    };
    const fault faults[] = {
        {"{\"algorithms\": [", "reg.json: not JSON: line 1, column 17: invalid value\n"},
        {"[" + aes_capability + "]",
         "reg.json: /0: ACVP-AES-GCM passed over: not a TLS KDF\n"
         "reg.json: no TLS KDF in it (kdf-components, TLS-v1.2 or TLS-v1.3)\n"},
        {with("\"SHA2-384\"", "\"SHA2-999\""),
         "reg.json: /hashAlg/0: unsupported hashAlg \"SHA2-999\" (SHA2-256, SHA2-384 or "
         "SHA2-512)\n"},
        {with("\"v1.2\"", "\"v1.3\""),
         "reg.json: /tlsVersion/1: unsupported tlsVersion \"v1.3\" (v1.0/1.1 or v1.2)\n"},
        {in_array(replaced(tls13_capability, "\"PSK\"", "\"PSK-ONLY\"")),
         "reg.json: /0/runningMode/0: unsupported runningMode \"PSK-ONLY\" (PSK, DHE or "
         "PSK-DHE)\n"},
        {with("\"min\": 512, \"max\": 1024", "\"min\": 1024, \"max\": 512"),
         "reg.json: /keyBlockLength/0: min 1024 above max 512\n"},
        {with("\"increment\": 8", "\"increment\": 0"),
         "reg.json: /keyBlockLength/0/increment: an increment of 0\n"},
        {with("\"min\": 512", "\"min\": 516"),
         "reg.json: /keyBlockLength/0/min: 516 bits is not a whole number of bytes\n"},
        {with("\"max\": 1024", "\"max\": 2048"),
         "reg.json: /keyBlockLength/0/max: 2048 bits is outside 512 to 1024\n"},
        {with("\"max\": 1024, \"increment\": 8", "\"max\": 1000, \"increment\": 48"),
         "reg.json: /keyBlockLength/0: max 1000 is not min 512 plus a whole number of increments "
         "of 48\n"},
        // A byte of no UTF-8, at its place.
        {"{\"a\": \xff}", "reg.json: not JSON: line 1, column 7: invalid value\n"},
        // Each bound of a range once, and nothing else.
        {with("\"min\": 512,", "\"min\": 512, \"Min\": 520,"),
         "reg.json: /keyBlockLength/0/Min: beside min: each bound once\n"},
        {with("\"increment\": 8", "\"increment\": 8, \"step\": 16"),
         "reg.json: /keyBlockLength/0/step: not a key of a range (min, max, increment)\n"},
        // Every capability is read or refused, never dropped.
        {R"([{"acvVersion": "1.0"}, 5])",
         "reg.json: /1: neither a capability (an object with algorithm) nor an object holding "
         "algorithms\n"},
        {R"({"algorithm": "TLS-v1.2", "algorithms": []})",
         "reg.json: /algorithm: beside algorithms: a capability or a holder of capabilities, not "
         "both\n"},
        {with("[\"SHA2-384\"]", "[\"SHA2-384\", \"SHA2-384\"]"),
         "reg.json: /hashAlg/1: \"SHA2-384\" given twice\n"},
        {with("[\"v1.0/1.1\", \"v1.2\"], \"hashAlg\": [\"SHA2-384\"]",
              "[\"v1.0/1.1\"], \"hashAlg\": [\"bogus\"]"),
         "reg.json: /hashAlg/0: unsupported hashAlg \"bogus\" (SHA2-256, SHA2-384 or SHA2-512)\n"},
        {in_array(replaced(tls13_capability, "\"runningMode\": [\"PSK\"]",
                           "\"runningMode\": [\"PSK\"], \"runningModes\": [\"PSK\"]")),
         "reg.json: /0/runningMode: beside runningModes: one list of running modes\n"},
        {in_array(replaced(tls13_capability, ", \"runningMode\": [\"PSK\"]", "")),
         "reg.json: /0/runningMode: missing\n"},
        // Numbers as the file writes them, with their fault.
        {with("\"max\": 1024", "\"max\": 9223372036854775808"),
         "reg.json: /keyBlockLength/0/max: 9223372036854775808 bits is too large\n"},
        {with("\"min\": 512", "\"min\": 18446744073709551615"),
         "reg.json: /keyBlockLength/0/min: 18446744073709551615 bits is too large\n"},
        {with("\"min\": 512", "\"min\": -512"),
         "reg.json: /keyBlockLength/0/min: -512 bits is negative\n"},
        {with("\"min\": 512", "\"min\": 1"),
         "reg.json: /keyBlockLength/0/min: 1 bit is not a whole number of bytes\n"},
        {with("\"increment\": 8", "\"increment\": -8"),
         "reg.json: /keyBlockLength/0/increment: an increment of -8 bits is negative\n"},
        {with("\"increment\": 8", "\"increment\": 12"),
         "reg.json: /keyBlockLength/0/increment: an increment of 12 bits is not a whole number "
         "of bytes\n"},
        // The file's text quoted as JSON escapes, pointers as RFC 6901 writes them: every
        // message one line of plain text.
        {with("\"SHA2-384\"", R"("SHA2-384\u0000x")"),
         "reg.json: /hashAlg/0: unsupported hashAlg \"SHA2-384\\u0000x\" (SHA2-256, SHA2-384 or "
         "SHA2-512)\n"},
        {with("\"SHA2-384\"", "\"a\\nb\\u001b[31m\\u00e9\\\"\""),
         "reg.json: /hashAlg/0: unsupported hashAlg \"a\\nb\\u001b[31m\\u00e9\\\"\" (SHA2-256, "
         "SHA2-384 or SHA2-512)\n"},
        {with("\"mode\": \"tls\"", R"("mode": "tls", "a\u0000~/b": 1, "a\u0000~/b": 2)"),
         "reg.json: /a\\u0000~0~1b: duplicate key\n"},
        {with("\"mode\": \"tls\"", "\"mode\": \"tls\", \"isSample\": 1"),
         "reg.json: /isSample: not a boolean\n"},
        {R"([{"acvVersion": "1.0"}, {"isSample": "yes", "algorithms": [)" + kdf_capability + "]}]",
         "reg.json: /1/isSample: not a boolean\n"},
        {R"({"algorithm": "AES\n\u0000"})",
         "reg.json: (the whole file): AES\\n\\u0000 passed over: not a TLS KDF\n"
         "reg.json: no TLS KDF in it (kdf-components, TLS-v1.2 or TLS-v1.3)\n"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.err);
        const scratch_dir dir;
        dir.write("reg.json", f.text);
        const tool_run r = run_tool(dir.path(), {"--generate", "reg.json", "out", "--seed", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err);
        EXPECT_FALSE(dir.exists("out"));
    }
    // No seed is drawn and said for a registration that is refused or missing.
    const scratch_dir dir;
    dir.write("reg.json", faults[2].text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--generate", "reg.json", "out"},
          std::vector<std::string>{"--generate", "none.json", "out"},
          std::vector<std::string>{"--self-check", "reg.json"}}) {
        SCOPED_TRACE(args[1]);
        const tool_run r = run_tool(dir.path(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
    }
}

// The same seed gives the same files; a run without one says the seed it drew, which gives
// them again; a folder that exists is never replaced, and then nothing is written.
TEST(Preflight, SameSeedSameFilesAndNothingReplaced) {
    const scratch_dir dir;
    dir.write("reg.json", "[" + kdf_capability + "," + tls13_capability + "]");
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "a", "--seed", "7"}).status, 0);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "b", "--SEED", "7"}).status, 0);
    EXPECT_EQ(tree(dir.path() / "a"), tree(dir.path() / "b"));
    // The seed may come first, too.
    ASSERT_EQ(run_tool(dir.path(), {"--seed", "7", "--generate", "reg.json", "f"}).status, 0);
    EXPECT_EQ(tree(dir.path() / "a"), tree(dir.path() / "f"));
    const tool_run drawn = run_tool(dir.path(), {"--generate", "reg.json", "c"});
    ASSERT_EQ(drawn.status, 0);
    ASSERT_TRUE(drawn.out.starts_with("seed ")) << drawn.out;
    const std::string seed = drawn.out.substr(5, drawn.out.find('\n') - 5);
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "d", "--seed", seed}).status, 0);
    EXPECT_EQ(tree(dir.path() / "c"), tree(dir.path() / "d"));
    EXPECT_NE(tree(dir.path() / "a"), tree(dir.path() / "c"));

    fs::remove_all(dir.path() / "b/cavs-tls");
    fs::remove_all(dir.path() / "b/kdf-components-tls-1.0");
    dir.write("b/TLS-v1.3-KDF-RFC8446/prompt.json", "mine\n");
    const std::map<std::string, std::string> before = tree(dir.path() / "b");
    const tool_run r = run_tool(dir.path(), {"--generate", "reg.json", "b", "--seed", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write folder: b, Directory not empty\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(dir.path() / "b"), before);
    dir.write("file", "mine\n");
    const tool_run on_file = run_tool(dir.path(), {"--generate", "reg.json", "file"});
    EXPECT_EQ(on_file.status, 1);
    EXPECT_EQ(on_file.err, "Cannot write folder: file, File exists\n");
    EXPECT_EQ(dir.read("file"), "mine\n");

    for (const char* bad : {"-1", "x", "18446744073709551616"}) {
        const tool_run b = run_tool(dir.path(), {"--generate", "reg.json", "e", "--seed", bad});
        EXPECT_EQ(b.status, 2);
        EXPECT_EQ(b.err, std::string("Invalid parameter: --seed ") + bad +
                             " (a decimal number from 0 to 18446744073709551615)\n");
        EXPECT_FALSE(dir.exists("e"));
    }
    for (const char* bad : {"all", "nist,whole", ""}) {
        const tool_run b = run_tool(dir.path(), {"--generate", "reg.json", "e", "--domain", bad});
        EXPECT_EQ(b.status, 2);
        EXPECT_EQ(b.err, std::string("Invalid parameter: --domain ") + bad + " (nist or whole)\n");
        EXPECT_FALSE(dir.exists("e"));
    }
}

// A seed beyond 2^53 is kept as text: a reader holding numbers as doubles gets it back whole, and
// --seed takes it.
TEST(Preflight, SeedOfTheRecordSurvivesDoubleReaders) {
    const scratch_dir dir;
    dir.write("reg.json", in_array(ems_capability));
    const std::string seed = "17607413500906017315";
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "a", "--seed", seed}).status, 0);
    const std::string read_back =
        "python3 -c 'import json, sys; print(json.load(open(sys.argv[1]), "
        "parse_int=float)[\"seed\"])' " +
        (dir.path() / "a/generated-by.json").string();
    std::FILE* p = popen(read_back.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    ASSERT_EQ(pclose(p), 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(line), seed + "\n");
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "b", "--seed", seed}).status, 0);
    EXPECT_EQ(tree(dir.path() / "a"), tree(dir.path() / "b"));
    // The registration from standard input, as --registration - writes it: the same tree.
    const std::string piped = "cd '" + dir.path().string() +
                              "' && '" TOOL_PATH "' --generate - c --seed " + seed +
                              " < reg.json > /dev/null";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(tree(dir.path() / "a"), tree(dir.path() / "c"));
}

// Runs the generation under the shim that pauses at `pause` and sends `sig` once `ready` holds.
int signal_while(const scratch_dir& d, const std::vector<std::string>& args, const char* pause,
                 int sig, const std::function<bool()>& ready) {
    return run_tool_interrupted(
        d.path(), args, {sig}, ready,
        {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_PAUSE", pause}});
}

// The run's staging folder in `dir`, or "".
fs::path staging_in(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().filename().string().starts_with(".tls-kdf-vectors.")) {
            return e.path();
        }
    }
    return {};
}

// A generated tree appears whole or not at all, by one rename: a run cut off while it writes (a
// file size limit, a full file system, SIGTERM, SIGKILL) or whose rename fails leaves DIR as it
// was (absent, or the empty folder it was), and --known-answers never passes half a tree; what
// SIGKILL leaves beside DIR is the staging folder, which --known-answers names and fails.
TEST(Preflight, GeneratedTreeAppearsWholeOrNotAtAll) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const std::vector<std::string> whole = {"TLS-v1.3-KDF-RFC8446", "cavs-tls", "generated-by.json",
                                            "kdf-components-tls-1.0"};
    struct cut {
        const char* name;
        // Given the name that the tree takes (the folder a link names).
        std::function<void(const scratch_dir&, const std::vector<std::string>&, const char*)> run;
        bool may_leave_staging = false;
    };
    const std::vector<std::string> gen = {"--generate", "reg.json", "out", "--seed", "1"};
    const auto staged = [](const scratch_dir& d, const char* file) {
        const fs::path s = staging_in(d.path());
        return !s.empty() && fs::exists(s / file);
    };
    const cut cuts[] = {
        {"a file size limit",
         [](const scratch_dir& d, const std::vector<std::string>& args, const char*) {
             EXPECT_EQ(run_tool_file_limited(d.path(), args, 16384), SIGXFSZ);
         }},
        {"SIGTERM while the tree is written",
         [&](const scratch_dir& d, const std::vector<std::string>& args, const char*) {
             EXPECT_EQ(signal_while(d, args, "kdf-components-tls-1.0", SIGTERM,
                                    [&] { return !staging_in(d.path()).empty(); }),
                       SIGTERM);
         }},
        {"SIGTERM while the tree takes its name",
         [&](const scratch_dir& d, const std::vector<std::string>& args, const char* name) {
             // Held back until the tree is whole, which it then stays.
             EXPECT_EQ(signal_while(d, args, name, SIGTERM,
                                    [&] { return staged(d, "generated-by.json"); }),
                       SIGTERM);
         }},
        {"SIGKILL while the tree is written",
         [&](const scratch_dir& d, const std::vector<std::string>& args, const char*) {
             EXPECT_EQ(signal_while(d, args, "kdf-components-tls-1.0", SIGKILL,
                                    [&] { return !staging_in(d.path()).empty(); }),
                       SIGKILL);
         },
         true},
        {"SIGKILL just before the rename",
         [&](const scratch_dir& d, const std::vector<std::string>& args, const char* name) {
             EXPECT_EQ(signal_while(d, args, name, SIGKILL,
                                    [&] { return staged(d, "generated-by.json"); }),
                       SIGKILL);
         },
         true},
        {"a failing rename",
         [](const scratch_dir& d, const std::vector<std::string>& args, const char* name) {
             const tool_run r =
                 run_tool(d.path(), args,
                          {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_RENAME", name}});
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err, "Cannot write folder: out, No space left on device\n");
         }},
    };
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    enum class place { absent, empty_folder, link_to_empty_folder };
    for (const cut& c : cuts) {
        for (const place p : {place::absent, place::empty_folder, place::link_to_empty_folder}) {
            SCOPED_TRACE(std::string(c.name) + ", DIR " + std::to_string(static_cast<int>(p)));
            const scratch_dir dir;
            dir.write("reg.json", "[" + kdf_capability + "," + tls13_capability + "]");
            const fs::path folder =
                dir.path() / (p == place::link_to_empty_folder ? "real" : "out");
            if (p != place::absent) {
                fs::create_directory(folder);
                fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec);
            }
            if (p == place::link_to_empty_folder) {
                fs::create_directory_symlink("real", dir.path() / "out");
            }
            c.run(dir, gen, p == place::link_to_empty_folder ? "real" : "out");
            const bool there = fs::exists(folder);
            ASSERT_EQ(there, p != place::absent || fs::exists(dir.path() / "out"));
            if (there) {
                const std::vector<std::string> left = names_in(folder);
                ASSERT_TRUE(left.empty() || left == whole) << testing::PrintToString(left);
                if (!left.empty() && p != place::absent) {
                    // The tree takes the mode of the folder it replaced.
                    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
                              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
                }
                if (p == place::link_to_empty_folder) {
                    EXPECT_TRUE(fs::is_symlink(dir.path() / "out"));
                }
                const tool_run check = run_tool(dir.path(), {"--known-answers", "out"});
                EXPECT_EQ(check.status, left.empty() ? 1 : 0) << check.out << check.err;
            }
            const fs::path staging = staging_in(dir.path());
            if (!c.may_leave_staging) {
                EXPECT_EQ(staging, fs::path()) << "a staging folder left behind";
                continue;
            }
            if (!staging.empty()) {
                const tool_run check = run_tool(dir.path(), {"--known-answers", "."});
                EXPECT_EQ(check.status, 1);
                EXPECT_NE(check.out.find(staging.filename().string() +
                                         ": left by an interrupted run of tls-kdf-vectors"),
                          std::string::npos)
                    << check.out;
            }
        }
    }

    // A file system that fills up: the same, where this host lets a test mount one.
    const scratch_dir dir;
    dir.write("reg.json", "[" + kdf_capability + "," + tls13_capability + "]");
    fs::create_directory(dir.path() / "small");
    const std::optional<tool_run> full = run_tool_in_namespace(
        dir.path(), "mount -t tmpfs -o size=64k tls-kdf-test small",
        {"--generate", "reg.json", "small/out", "--seed", "1"}, "echo left: $(ls -A small)");
    if (!full) {
        GTEST_SKIP() << "no mount namespace on this host: the full file system is not tried";
    }
    EXPECT_EQ(full->status, 1);
    EXPECT_TRUE(full->err.starts_with("Cannot write folder: small/out/")) << full->err;
    EXPECT_TRUE(full->err.ends_with(", No space left on device\n")) << full->err;
    EXPECT_EQ(full->out, "left:\n");
}

// The whole domain by default, NIST's draw when asked: the counts follow from the registration
// (three hashes of 65 key block lengths, two hashes of three modes of 225 TLS 1.3 lengths).
TEST(Preflight, SelfCheckOfTheBuiltProvider) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    struct domain {
        std::vector<std::string> option;
        int prf, tls13, request, tls10, total; // tests of each set, and the module's in all
    };
    const domain domains[] = {
        // NIST: 2 lengths x 100 tests a hash; 5 groups x 25 tests a hash.
        {{"--domain", "nist"}, 3 * 200, 2 * 125, 2 * 200, 100, 2 * 600 + 250 + 400},
        // Whole: NIST's groups and one test at each point besides; TLS 1.0/1.1 at its default.
        {{}, 3 * 265, 2 * (125 + 3 * 225), 2 * 265, 101, 2 * 795 + 1600 + 530},
    };
    for (const domain& d : domains) {
        SCOPED_TRACE(d.option.empty() ? "whole" : "nist");
        const scratch_dir dir;
        std::vector<std::string> args = {"--self-check", "--seed", "1"};
        args.insert(args.end(), d.option.begin(), d.option.end());
        const tool_run r = run_tool(dir.path(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto line = [](const std::string& name, int n) {
            return name + ": " + std::to_string(n) + " tests, " + std::to_string(n) +
                   " passed, 0 failed\n";
        };
        EXPECT_EQ(r.out,
                  line("TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627)", d.prf) +
                      line("TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446)", d.tls13) +
                      line("request file (cavs-tls/tls.req)", d.request) +
                      // The tool's own answers outside the module: none of them its passes.
                      "request file (cavs-tls/tls10.req): " + std::to_string(d.tls10) +
                      " tests, 0 passed, 0 failed, " + std::to_string(d.tls10) + outside_note +
                      "\n" + line("kdf-components/tls/1.0 (kdf-components-tls-1.0)", d.prf) +
                      // What the passes do not cover, just before the summary.
                      "not checked: kdf-components: tlsVersion v1.0/1.1 left out: the FIPS "
                      "provider does not serve the TLS 1.0/1.1 PRF (MD5 and SHA-1); the request "
                      "files' TLS 1.0/1.1 groups are answered outside the module\n"
                      "not checked: request file (cavs-tls/tls10.req): " +
                      std::to_string(d.tls10) +
                      " tests (TLS 1.0/1.1 answered outside the module)\n" +
                      std::to_string(d.total) + " passed, 0 failed\n");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// A module that flips a bit of every SHA-384 derivation and refuses SHA-512: the registration
// leaves SHA-512 out, the self-check fails in the SHA-384 groups alone, and generated files are
// the same bytes as with the good module.
TEST(Preflight, FaultyModuleFailsExactlyWhereItIsFaulty) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const std::vector<env_change> faulty = {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                            {"TLS_KDF_FAULT_FLIP", "SHA384,SHA2-384"},
                                            {"TLS_KDF_FAULT_REFUSE", "SHA512"}};
    const scratch_dir dir;
    tool_run r = run_tool(dir.path(), {"--registration", "reg.json"}, faulty);
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json reg = ordered_json::parse(dir.read("reg.json"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reg[1]["algorithms"][i]["hashAlg"], ordered_json({"SHA2-256", "SHA2-384"}));
    }
    EXPECT_NE(r.err.find("kdf-components: hashAlg SHA2-512 left out: the FIPS provider does not "
                         "serve its TLS PRF\n"),
              std::string::npos)
        << r.err;

    r = run_tool(dir.path(), {"--self-check", "--seed", "1"}, faulty);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> set_lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        if (line.find(" tests, ") != std::string::npos || line.ends_with(" failed")) {
            set_lines.push_back(line);
        }
        at = end + 1;
    }
    EXPECT_EQ(
        set_lines,
        (std::vector<std::string>{
            // Two hashes of 2 x 100 tests and 65 lengths; of 5 x 25 tests and 3 x 225 lengths.
            "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 530 tests, 265 passed, 265 failed",
            "TLS-v1.3/KDF/RFC8446 (TLS-v1.3-KDF-RFC8446): 1600 tests, 800 passed, 800 failed",
            "request file (cavs-tls/tls.req): 530 tests, 265 passed, 265 failed",
            "request file (cavs-tls/tls10.req): 101 tests, 0 passed, 0 failed, 101" + outside_note,
            "kdf-components/tls/1.0 (kdf-components-tls-1.0): 530 tests, 265 passed, 265 failed",
            "1595 passed, 1595 failed"}));
    // Every failure is in a SHA-384 group.
    EXPECT_EQ(r.out.find("SHA-256]"), std::string::npos);

    // Generated from one registration, the files do not depend on the module.
    dir.write("given.json",
              "[" + kdf_capability + "," + ems_capability + "," + tls13_capability + "]");
    ASSERT_EQ(run_tool(dir.path(), {"--generate", "given.json", "good", "--seed", "5"}).status, 0);
    ASSERT_EQ(
        run_tool(dir.path(), {"--generate", "given.json", "bad", "--seed", "5"}, faulty).status, 0);
    EXPECT_EQ(tree(dir.path() / "good"), tree(dir.path() / "bad"));
}

// The lines of a run that end a set or the run: "NAME: N tests, ..." and the summary.
std::vector<std::string> set_lines_of(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.find(" tests, ") != std::string::npos || line.ends_with(" failed")) {
            lines.push_back(line);
        }
        at = end + 1;
    }
    return lines;
}

// A test the module refuses fails alone: its set goes on and counts per test. The sets are
// checked from memory, named by their places in the tree, with or without /proc.
TEST(Preflight, RefusedTestsFailAloneAndSetsNeedNoProc) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const scratch_dir dir;
    dir.write("reg.json",
              R"([{"algorithm": "kdf-components", "mode": "tls", "revision": "1.0",
                   "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256", "SHA2-512"],
                   "keyBlockLength": [1024], "isSample": true},
                  {"algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627", "isSample": true,
                   "hashAlg": ["SHA2-512", "SHA2-256"], "keyBlockLength": [1024]}])");
    const std::vector<std::string> args = {"--self-check", "reg.json", "--seed", "1",
                                           "--domain",     "nist"};
    const tool_run r = run_tool(
        dir.path(), args, {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_REFUSE", "SHA512"}});
    EXPECT_EQ(r.status, 1);
    // 20 tests a group; the SHA-512 group of each set refused, the request format holding none.
    EXPECT_EQ(set_lines_of(r.out),
              (std::vector<std::string>{
                  "TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 40 tests, 20 passed, 20 failed (20 "
                  "refused: the library's TLS PRF refused the derivation)",
                  "request file (cavs-tls/tls.req): 20 tests, 20 passed, 0 failed",
                  "kdf-components/tls/1.0 (kdf-components-tls-1.0): 40 tests, 20 passed, 20 failed "
                  "(20 refused: the library's TLS PRF refused the derivation)",
                  "60 passed, 40 failed"}));
    EXPECT_NE(r.out.find("TLS-v1.2-KDF-RFC7627): 40 tests, 20 passed, 20 failed (20 refused: the "
                         "library's TLS PRF refused the derivation)\n"
                         "vsId 2 tgId 1 tcId 1: refused (the library's TLS PRF refused the "
                         "derivation)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.err.starts_with("TLS-v1.2-KDF-RFC7627/prompt.json: vsId 2 tgId 1 tcId 1: the "
                                  "library's TLS PRF refused the derivation\n"))
        << r.err;

    const std::optional<tool_run> no_proc = run_tool_in_namespace(
        dir.path(),
        "mount -t tmpfs tls-kdf-test /proc && export LD_PRELOAD=" FAULTY_MODULE_PATH
        " TLS_KDF_FAULT_REFUSE=SHA512",
        args);
    if (!no_proc) {
        GTEST_SKIP() << "no mount namespace on this host: the run without /proc is not tried";
    }
    EXPECT_EQ(no_proc->status, 1);
    EXPECT_EQ(no_proc->out, r.out);
    EXPECT_EQ(no_proc->err, r.err);
}

// A module that serves no TLS KDF: one line and status 1, nothing registered or checked.
TEST(Preflight, ModuleServingNothing) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const std::vector<env_change> nothing = {
        {"LD_PRELOAD", FAULTY_MODULE_PATH},
        {"TLS_KDF_FAULT_REFUSE", "SHA256,SHA384,SHA512,SHA2-256,SHA2-384"}};
    const std::string why = "tls-kdf-vectors: the module serves no TLS KDF (the reasons are "
                            "above); nothing to register or check\n";
    const scratch_dir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--registration", "reg.json"},
          std::vector<std::string>{"--self-check", "--seed", "1"}}) {
        SCOPED_TRACE(args[0]);
        const tool_run r = run_tool(dir.path(), args, nothing);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with(why)) << r.err;
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// Each TLS 1.3 running mode is probed as its tests derive: a module that refuses the early
// secret without a psk (DHE alone) has DHE left out, and said why.
TEST(Preflight, EveryRunningModeIsProbed) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const scratch_dir dir;
    const tool_run r =
        run_tool(dir.path(), {"--registration"},
                 {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_REFUSE_NO_PSK", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json reg = ordered_json::parse(r.out);
    EXPECT_EQ(reg[1]["algorithms"][2]["runningMode"], ordered_json({"PSK", "PSK-DHE"}));
    EXPECT_NE(r.err.find("TLS-v1.3/KDF/RFC8446: runningMode DHE left out: the FIPS provider's key "
                         "schedule refused it on SHA2-256\n"),
              std::string::npos)
        << r.err;
}

} // namespace

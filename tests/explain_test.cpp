// --explain: a response beside the reference's answers to its prompt, with no module loaded:
// which fields differ and how far they are right, and where the failures lie. Each response here
// is the reference's own expected results, made wrong in a part of the domain by hand: the rule
// the finder must name is the part that was made wrong.
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fips_config.h"
#include "tool_runner.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// The later tests lean on these values. Key blocks run from 512 to 1024 bits, so from 64 to 128
// bytes, which leaves room on both sides of the 768-bit bound. Two hashes let a rule on hashAlg
// separate failures. The first algorithm becomes vsId 1 and the second vsId 2, as the output
// prefixes below expect. TLS 1.3 has no SHA2-384 here, and the faulty-module test depends on that.
const std::string registration =
    R"([{"acvVersion": "1.0"}, {"isSample": false, "algorithms": [
        {"algorithm": "kdf-components", "mode": "tls", "revision": "1.0",
         "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256", "SHA2-384"],
         "keyBlockLength": [{"min": 512, "max": 1024, "increment": 8}]},
        {"algorithm": "TLS-v1.3", "mode": "KDF", "revision": "RFC8446",
         "hmacAlg": ["SHA2-256"], "runningModes": ["DHE", "PSK"]}]}])";

// No provider: --explain loads none.
const std::vector<env_change> no_provider = {{"OPENSSL_CONF", std::nullopt},
                                             {"OPENSSL_MODULES", "/nonexistent"}};

// A generated whole-domain tree, once for every test of this file.
class Explain : public testing::Test {
protected:
    // The seed is fixed, so that each run works on the same tree and the literal ids and lengths
    // in the tests below stay true. Changing the seed or the registration can move them.
    static void SetUpTestSuite() {
        dir_ = new scratch_dir();
        dir_->write("reg.json", registration);
        const tool_run r = run_tool(
            dir_->path(), {"--generate", "reg.json", "tree", "--seed", "3", "--domain", "whole"},
            no_provider);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The directory belongs to the suite, not to a test: files that one test writes are still
    // there for the next, so each test writes what it reads before it starts the tool.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path set_path(const char* kind, const char* file) {
        return dir_->path() / "tree" / kind / file;
    }
    // The expected results of `kind` changed by `change` for each test (its group, its test),
    // written as a response; --explain run on the prompt and it.
    static tool_run explain(const char* kind,
                            const std::function<void(const ordered_json&, ordered_json&)>& change,
                            std::vector<std::string> more = {}) {
        // In both files element 1 of the top-level array is the vector set. The expected results
        // serve as the response, so whatever `change` leaves alone is a right answer.
        ordered_json prompt = ordered_json::parse(read_file(set_path(kind, "prompt.json")));
        ordered_json response =
            ordered_json::parse(read_file(set_path(kind, "expectedResults.json")));
        ordered_json& groups = response[1]["testGroups"];
        // Groups are paired by position, which needs both files to list them in the same order.
        // `change` gets the prompt's group, because that is where parameters such as hashAlg and
        // keyBlockLength are read, and the response's test, which it may alter in place.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (ordered_json& t : groups[g]["tests"]) {
                change(prompt[1]["testGroups"][g], t);
            }
        }
        // The same name is overwritten at each call, so a response lasts only until the next
        // explain().
        dir_->write("response.json", response.dump(2));
        // Paths are given relative to the directory the tool is run in, since its messages repeat
        // them as they were given.
        std::vector<std::string> args = {"--explain",
                                         fs::relative(set_path(kind, "prompt.json"), dir_->path()),
                                         "response.json"};
        args.insert(args.end(), more.begin(), more.end());
        return run_tool(dir_->path(), args, no_provider);
    }
    static scratch_dir* dir_;
};

scratch_dir* Explain::dir_ = nullptr;

constexpr char components[] = "kdf-components-tls-1.0";
constexpr char tls13[] = "TLS-v1.3-KDF-RFC8446";
const std::string components_set =
    "kdf-components/tls/1.0 (tree/kdf-components-tls-1.0/prompt.json): ";
const std::string tls13_set = "TLS-v1.3/KDF/RFC8446 (tree/TLS-v1.3-KDF-RFC8446/prompt.json): ";

// The hex of a value with its byte at `index` changed.
void change_byte(ordered_json& value, std::size_t index) {
    std::string hex = value;
    // Two hex digits make a byte, so byte 64 starts at digit 128. Only its first digit is
    // replaced, by 1 if it was 0 and by 0 otherwise, so the value differs whatever it held. The
    // string must be longer than 2 * index digits, as nothing here checks it.
    hex[2 * index] = hex[2 * index] == '0' ? '1' : '0';
    value = hex;
}

// The response with each set's vsId moved behind its tests.
ordered_json vs_id_last(ordered_json response) {
    for (ordered_json& set : response) {
        if (set.contains("vsId")) {
            const ordered_json id = set["vsId"];
            set.erase("vsId");
            set["vsId"] = id;
        }
    }
    return response;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // Without a last newline `end` is npos, and the huge count that results is cut by substr
        // to what is left. "a\nb\n" and "a\nb" both give two lines, with no empty one at the end.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool has_line(const std::string& out, const std::string& line) {
    // Only the end of the line is anchored: "where: keyBlockLength > 768" is not found in a line
    // that goes on with a second condition, but text before `line` is allowed.
    return out.find(line + "\n") != std::string::npos;
}

TEST_F(Explain, TheReferencesOwnAnswersPass) {
    const tool_run r = explain(components, [](const ordered_json&, ordered_json&) {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(" passed, 0 failed\n")) << r.out;
    EXPECT_EQ(r.out.find(": where: "), std::string::npos) << r.out;
}

// A table of responses made wrong in one part of the domain, and the lines that must say so.
TEST_F(Explain, WhereAndHowTheFailuresLie) {
    struct wrong_part {
        const char* what;
        const char* kind;
        std::function<void(const ordered_json&, ordered_json&)> change;
        std::vector<std::string> lines;
        std::vector<std::string> absent = {};
    };
    const wrong_part parts[] = {
        {"every SHA2-384 master secret",
         components,
         [](const ordered_json& group, ordered_json& t) {
             if (group["hashAlg"] == "SHA2-384") {
                 change_byte(t["masterSecret"], 0);
             }
         },
         {components_set + "where: hashAlg = SHA2-384",
          components_set + "how: masterSecret wrong from its first byte in every failing test",
          components_set + "how: keyBlock right in every test"}},
        {"every key block past 768 bits, from its 65th byte",
         components,
         [](const ordered_json& group, ordered_json& t) {
             if (group["keyBlockLength"] > 768) {
                 change_byte(t["keyBlock"], 64);
             }
         },
         {components_set + "where: keyBlockLength > 768",
          components_set + "how: masterSecret right in every test",
          components_set + "how: keyBlock right for its first 64 bytes in every failing test"}},
        {"SHA2-256 key blocks, each from another byte: nothing shared to say of them",
         components,
         [](const ordered_json& group, ordered_json& t) {
             if (group["hashAlg"] == "SHA2-256") {
                 change_byte(t["keyBlock"], t["tcId"].get<std::size_t>() % 3);
             }
         },
         {components_set + "where: hashAlg = SHA2-256",
          components_set + "how: masterSecret right in every test"},
         {components_set + "how: keyBlock"}},
    };
    for (const wrong_part& p : parts) {
        SCOPED_TRACE(p.what);
        for (const std::string& line : p.absent) {
            EXPECT_EQ(explain(p.kind, p.change).out.find(line), std::string::npos) << line;
        }
        const tool_run r = explain(p.kind, p.change);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "");
        for (const std::string& line : p.lines) {
            EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out.substr(0, 4000);
        }
    }
}

// TLS 1.3 wrong for long DHE values from the handshake secret on: the length rule, and the
// schedule's line.
TEST_F(Explain, Tls13WrongFromTheHandshakeSecretOn) {
    const ordered_json prompt = ordered_json::parse(read_file(set_path(tls13, "prompt.json")));
    // Each test's dhe length, by tcId.
    std::map<long, std::size_t> dhe_len;
    for (const ordered_json& g : prompt[1]["testGroups"]) {
        for (const ordered_json& t : g["tests"]) {
            dhe_len[t["tcId"]] = t.contains("dhe") ? t["dhe"].get<std::string>().size() / 2 : 0;
        }
    }
    const char* later[] = {"clientHandshakeTrafficSecret",   "serverHandshakeTrafficSecret",
                           "clientApplicationTrafficSecret", "serverApplicationTrafficSecret",
                           "exporterMasterSecret",           "resumptionMasterSecret"};
    const tool_run r = explain(tls13, [&](const ordered_json&, ordered_json& t) {
        if (dhe_len.at(t["tcId"]) > 40) {
            for (const char* name : later) {
                change_byte(t[name], 0);
            }
        }
    });
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& line :
         {tls13_set + "where: dhe length > 40",
          tls13_set + "how: every secret from clientHandshakeTrafficSecret on wrong, the earlier "
                      "ones right",
          tls13_set + "how: clientHandshakeTrafficSecret wrong from its first byte in every "
                      "failing test"}) {
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out.substr(0, 4000);
    }
}

// One tampered test: no rule separates it; each parameter's counts instead. A missing answer is
// named as missing, and with --show-expected the values stand on the line.
TEST_F(Explain, OneTamperedTestAndAMissingOne) {
    long first = -1;
    const tool_run one = explain(components, [&](const ordered_json&, ordered_json& t) {
        if (first < 0) {
            first = t["tcId"];
            change_byte(t["keyBlock"], 3);
        }
    });
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(has_line(one.out, "vsId 1 tgId 1 tcId " + std::to_string(first) +
                                      ": keyBlock right for its first 3 of 64 bytes"))
        << one.out.substr(0, 2000);
    EXPECT_TRUE(has_line(one.out, components_set + "where: no rule of one or two conditions"));
    EXPECT_TRUE(one.out.find(components_set + "by hashAlg: SHA2-256 1/") != std::string::npos);

    ordered_json response =
        ordered_json::parse(read_file(set_path(components, "expectedResults.json")));
    response[1]["testGroups"][0]["tests"].erase(0);
    dir_->write("short.json", response.dump());
    const tool_run missing =
        run_tool(dir_->path(),
                 {"--explain", fs::relative(set_path(components, "prompt.json"), dir_->path()),
                  "short.json", "--show-expected"},
                 no_provider);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has_line(missing.out, "vsId 1 tgId 1 tcId 1: missing in the response"))
        << missing.out.substr(0, 2000);
    const tool_run shown = explain(components,
                                   [](const ordered_json& group, ordered_json& t) {
                                       if (t["tcId"] == 2 && group["tgId"] == 1) {
                                           t["masterSecret"] = "00";
                                       }
                                   },
                                   {"--show-expected"});
    const std::string line_start = "vsId 1 tgId 1 tcId 2: masterSecret ";
    const std::size_t at = shown.out.find(line_start);
    ASSERT_NE(at, std::string::npos) << shown.out.substr(0, 2000);
    const std::string line = shown.out.substr(at, shown.out.find('\n', at) - at);
    EXPECT_NE(line.find(", expected "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(", provided 00")) << line;
}

// The reference's verdict on a module's response is the verdict that a comparison with the
// reference's expected results writes, byte for byte: the expected values of a production
// session, offline. Here the module gets its SHA-384 derivations wrong.
TEST_F(Explain, VerdictAsTheComparisonWritesIt) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "the faulty module is not preloaded into an instrumented tool";
    }
    const std::vector<env_change> faulty = {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                            {"TLS_KDF_FAULT_FLIP", "SHA384,SHA2-384"}};
    for (const char* kind : {components, tls13}) {
        SCOPED_TRACE(kind);
        const std::string prompt = fs::relative(set_path(kind, "prompt.json"), dir_->path());
        const std::string expected =
            fs::relative(set_path(kind, "expectedResults.json"), dir_->path());
        const tool_run compared = run_tool(dir_->path(),
                                           {"--acvp", prompt, "module.json", "--expected", expected,
                                            "--verdict", "compared.json", "--show-expected"},
                                           faulty);
        EXPECT_EQ(compared.status, kind == components ? 1 : 0) << compared.err;
        const tool_run explained = run_tool(
            dir_->path(),
            {"--explain", prompt, "module.json", "--verdict", "explained.json", "--show-expected"},
            no_provider);
        EXPECT_EQ(explained.status, compared.status);
        EXPECT_EQ(dir_->read("explained.json"), dir_->read("compared.json"));
        // Never over a file the run reads.
        const tool_run over =
            run_tool(dir_->path(), {"--explain", prompt, "module.json", "--verdict", "module.json"},
                     no_provider);
        EXPECT_EQ(over.status, 1);
        EXPECT_EQ(over.err, "Verdict and response are the same file: module.json\n");
    }
}

// The server's verdict beside the reference's, read whole: every test where they disagree, every
// test it lacks or adds, and a disposition its tests do not give are named, with the agreement
// of each set; any of them ends the run with 1.
TEST_F(Explain, AServerVerdictReadWhole) {
    const std::string prompt = fs::relative(set_path(components, "prompt.json"), dir_->path());
    const std::string answers =
        fs::relative(set_path(components, "expectedResults.json"), dir_->path());
    const tool_run own = run_tool(
        dir_->path(), {"--explain", prompt, answers, "--verdict", "server.json"}, no_provider);
    ASSERT_EQ(own.status, 0) << own.err;
    const ordered_json passing = ordered_json::parse(dir_->read("server.json"));
    const std::size_t tests = passing["tests"].size();
    const std::string n = std::to_string(tests);
    const long fifth = passing["tests"][4]["tcId"];
    const std::string test5 = "vsId 1 tgId 1 tcId " + std::to_string(fifth) + ": ";
    // The verdict on its own agrees.
    const tool_run same =
        run_tool(dir_->path(), {"--explain", prompt, answers, "server.json"}, no_provider);
    EXPECT_EQ(same.status, 0) << same.out.substr(same.out.size() - 300);
    EXPECT_TRUE(has_line(same.out, components_set + "server and reference agree on " + n + " of " +
                                       n + " tests"));
    struct gap {
        const char* what;
        std::function<void(ordered_json&)> change;
        std::vector<std::string> lines;
    };
    const std::vector<gap> gaps = {
        {"a test the server failed",
         [](ordered_json& v) {
             v["tests"][4]["result"] = "failed";
             v["disposition"] = "failed";
         },
         {test5 + "the server says failed, the reference finds the response right",
          components_set + "server and reference agree on " + std::to_string(tests - 1) + " of " +
              n + " tests"}},
        {"a test deleted",
         [](ordered_json& v) { v["tests"].erase(4); },
         {test5 + "the server's verdict lacks it",
          components_set + "server and reference agree on " + std::to_string(tests - 1) + " of " +
              n + " tests (1 the verdict lacks)"}},
        {"no test",
         [](ordered_json& v) { v["tests"] = ordered_json::array(); },
         {components_set + "the server's verdict on it holds no test",
          components_set + "server and reference agree on 0 of " + n + " tests (" + n +
              " the verdict lacks)"}},
        {"a test added",
         [](ordered_json& v) {
             v["tests"].push_back({{"tcId", 999999}, {"result", "passed"}});
         },
         {"vsId 1 tcId 999999: the server's verdict judges a test the prompt does not hold"}},
        {"a disposition its tests contradict",
         [](ordered_json& v) { v["disposition"] = "failed"; },
         {components_set + "the server's disposition \"failed\" is not what its tests say "
                           "(passed)"}},
        {"no disposition",
         [](ordered_json& v) { v.erase("disposition"); },
         {components_set + "the server's verdict gives no disposition"}},
        {"a disposition of another type",
         [](ordered_json& v) { v["disposition"] = 1; },
         {components_set + "the server's disposition is not a string"}},
        {"a result of no meaning",
         [](ordered_json& v) { v["tests"][4]["result"] = "bogus"; },
         {test5 + "the server's result \"bogus\" is none of passed, failed or missing"}},
        {"a result missing",
         [](ordered_json& v) { v["tests"][4].erase("result"); },
         {test5 + "the server's result (none) is none of passed, failed or missing"}},
    };
    for (const gap& g : gaps) {
        SCOPED_TRACE(g.what);
        ordered_json v = passing;
        g.change(v);
        dir_->write("gap.json", v.dump());
        const tool_run r =
            run_tool(dir_->path(), {"--explain", prompt, answers, "gap.json"}, no_provider);
        EXPECT_EQ(r.status, 1);
        for (const std::string& line : g.lines) {
            EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out.substr(0, 3000);
        }
        EXPECT_TRUE(r.out.ends_with(n + " passed, 0 failed\n"));
    }
    ordered_json other = passing;
    other["vsId"] = 7;
    dir_->write("other.json", other.dump());
    const tool_run r =
        run_tool(dir_->path(), {"--explain", prompt, answers, "other.json"}, no_provider);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "other.json: a verdict on vsId 7, no vector set of the prompt\n");
}

// Every failing test reaches the finder as what it is, and every line holds for each failing
// test it speaks of or says which it leaves out.
TEST_F(Explain, TheFinderOverFailuresOfEveryKind) {
    std::mt19937 random(7);
    const auto random_hex = [&](std::size_t bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex(2 * bytes, '0');
        for (char& c : hex) {
            c = digits[random() % 16];
        }
        return hex;
    };
    // Ten SHA2-384 answers missing and every SHA2-256 key block wrong: no rule of the hash holds
    // for the missing ones, and the how-line leaves them out by name.
    int dropped = 0;
    ordered_json response =
        ordered_json::parse(read_file(set_path(components, "expectedResults.json")));
    const ordered_json prompt = ordered_json::parse(read_file(set_path(components, "prompt.json")));
    for (std::size_t g = 0; g < response[1]["testGroups"].size(); ++g) {
        ordered_json& tests = response[1]["testGroups"][g]["tests"];
        const bool sha384 = prompt[1]["testGroups"][g]["hashAlg"] == "SHA2-384";
        for (std::size_t t = 0; t < tests.size();) {
            if (sha384 && dropped < 10) {
                tests.erase(t);
                ++dropped;
                continue;
            }
            if (!sha384) {
                change_byte(tests[t]["keyBlock"], 0);
            }
            ++t;
        }
    }
    dir_->write("mixed.json", response.dump());
    const std::string prompt_path = fs::relative(set_path(components, "prompt.json"), dir_->path());
    tool_run r = run_tool(dir_->path(), {"--explain", prompt_path, "mixed.json"}, no_provider);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has_line(r.out, components_set + "where: hashAlg = SHA2-256")) << r.out;
    EXPECT_TRUE(has_line(r.out, components_set + "how: keyBlock wrong from its first byte in every "
                                                 "failing test (10 missing left out)"))
        << r.out.substr(r.out.size() - 3000);
    EXPECT_EQ(r.out.find(": by tlsVersion:"), std::string::npos) << "a parameter of one value";

    // Values of another length, empty, odd or no hex: each said as it is, never "right for its
    // first N bytes" but at the expected length.
    const struct {
        std::string value;
        std::string words;
    } values[] = {
        {random_hex(49), "masterSecret 49 bytes, 48 expected"},
        {random_hex(32), "masterSecret 32 bytes, 48 expected"},
        {"", "masterSecret empty, 48 bytes expected"},
        {"ABC", "masterSecret an odd number of hex digits"},
        {"XY", "masterSecret not hex"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.words);
        const tool_run one = explain(components, [&](const ordered_json&, ordered_json& t) {
            if (t["tcId"] == 1) {
                t["masterSecret"] = v.value;
            }
        });
        EXPECT_EQ(one.status, 1);
        EXPECT_TRUE(has_line(one.out, "vsId 1 tgId 1 tcId 1: " + v.words))
            << one.out.substr(0, 500);
    }
    // A 49-byte value whose first 48 are right is not right for them all.
    const tool_run longer = explain(components, [](const ordered_json&, ordered_json& t) {
        if (t["tcId"] == 1) {
            t["masterSecret"] = t["masterSecret"].get<std::string>() + "00";
        }
    });
    EXPECT_TRUE(has_line(longer.out, "vsId 1 tgId 1 tcId 1: masterSecret 49 bytes, 48 expected"));

    // Random key blocks agree on a leading byte by chance now and then: the how-line stays.
    const tool_run noise = explain(components, [&](const ordered_json&, ordered_json& t) {
        t["keyBlock"] = random_hex(t["keyBlock"].get<std::string>().size() / 2);
    });
    EXPECT_NE(noise.out.find(components_set + "how: keyBlock wrong from its first byte in every "
                                              "failing test"),
              std::string::npos)
        << noise.out.substr(noise.out.size() - 2000);
    // And every secret of a TLS 1.3 schedule made of noise is said alike.
    const tool_run schedule = explain(tls13, [&](const ordered_json&, ordered_json& t) {
        for (auto& [key, value] : t.items()) {
            if (key != "tcId") {
                value = random_hex(value.get<std::string>().size() / 2);
            }
        }
    });
    for (const char* secret : {"clientEarlyTrafficSecret", "resumptionMasterSecret"}) {
        EXPECT_NE(schedule.out.find(tls13_set + "how: " + secret + " wrong from its first byte"),
                  std::string::npos)
            << secret << schedule.out.substr(schedule.out.size() - 2000);
    }

    // A test answered under another group: misplaced, counted once, failed.
    ordered_json moved =
        ordered_json::parse(read_file(set_path(components, "expectedResults.json")));
    ordered_json& groups = moved[1]["testGroups"];
    const long tc_id = groups[0]["tests"][0]["tcId"];
    groups[1]["tests"].push_back(groups[0]["tests"][0]);
    groups[0]["tests"].erase(0);
    dir_->write("moved.json", moved.dump());
    r = run_tool(dir_->path(), {"--explain", prompt_path, "moved.json"}, no_provider);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "vsId 1 tgId 1 tcId " + std::to_string(tc_id) +
                                    ": misplaced: the response holds it under tgId 2"))
        << r.out.substr(0, 500);
    const std::size_t total = prompt[1]["testGroups"].empty() ? 0 : [&] {
        std::size_t n = 0;
        for (const ordered_json& g : prompt[1]["testGroups"]) {
            n += g["tests"].size();
        }
        return n;
    }();
    EXPECT_TRUE(r.out.ends_with(std::to_string(total - 1) + " passed, 1 failed\n"));

    // With the verdict on standard output, the lines go to standard error.
    r = run_tool(dir_->path(), {"--explain", prompt_path, "moved.json", "--verdict", "-"},
                 no_provider);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ordered_json::parse(r.out)["disposition"], "failed");
    EXPECT_TRUE(has_line(r.err, std::to_string(total - 1) + " passed, 1 failed"));
}

// The finder's lines stay short however many values a parameter has.
TEST_F(Explain, LinesAreCapped) {
    const tool_run r = explain(tls13, [](const ordered_json&, ordered_json& t) {
        if (t["tcId"].get<long>() % 2 == 0) {
            change_byte(t["resumptionMasterSecret"], 1);
        }
    });
    EXPECT_EQ(r.status, 1);
    bool more = false;
    for (const std::string& line : lines_of(r.out)) {
        EXPECT_LE(line.size(), 2000U) << line.substr(0, 200);
        more = more || (line.find(": by ") != std::string::npos && line.ends_with(" more"));
    }
    EXPECT_TRUE(more) << "a by-line of many values, the rest counted";
}

// A request file and its response, cases paired by their group headers and COUNT: the request
// pair the tree holds, its key blocks past 768 bits wrong from their 65th byte.
TEST_F(Explain, ARequestFilePair) {
    const fs::path pair = dir_->path() / "tree" / "cavs-tls";
    std::string response;
    // A header holds for the cases under it, so the last length seen is carried from line to line.
    int bits = 0;
    for (std::string line : lines_of(read_file(pair / "tls.rsp"))) {
        if (line.starts_with("[key block length = ")) {
            // The header's text before the number is 20 characters long, and stoi stops at the
            // closing bracket.
            bits = std::stoi(line.substr(20));
        }
        if (line.starts_with("key_block = ") && bits > 768) {
            // 12 characters of "key_block = " and then 128 hex digits, which are the 64 bytes left
            // right. Past 768 bits the line has more than 192 digits, so the index is within it.
            char& c = line[12 + 128];
            c = c == '0' ? '1' : '0';
        }
        response += line + "\n";
    }
    dir_->write("tls.rsp", response);
    const tool_run r =
        run_tool(dir_->path(), {"--explain", "tree/cavs-tls/tls.req", "tls.rsp"}, no_provider);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string set = "request file (tree/cavs-tls/tls.req): ";
    // The last text is made a std::string by hand because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& line :
         {set + "where: key block length > 768", set + "how: master_secret right in every test",
          set + "how: key_block right for its first 64 bytes in every failing test",
          std::string("[TLS 1.2, SHA-256] [pre-master secret length = 384] [key block length = "
                      "1024] COUNT = 0: key_block right for its first 64 of 128 bytes")}) {
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out.substr(0, 2000);
    }
    // The pair as generated must pass, which shows that the failures above come from the changed
    // digits and not from the pairing of cases.
    const tool_run own = run_tool(
        dir_->path(), {"--explain", "tree/cavs-tls/tls.req", "tree/cavs-tls/tls.rsp"}, no_provider);
    EXPECT_EQ(own.status, 0) << own.out.substr(0, 2000);
}

// The tool's own response to each version header the request format names passes --explain:
// the answering side and the reference read one table. SHA-512 has no PRF on either side.
TEST_F(Explain, TheToolsOwnResponsePasses) {
    const std::string one_case = "COUNT = 0\npre_master_secret = " + std::string(96, '1') +
                                 "\nserverHello_random = " + std::string(64, '2') +
                                 "\nclientHello_random = " + std::string(64, '3') +
                                 "\nserver_random = " + std::string(64, '4') +
                                 "\nclient_random = " + std::string(64, '5') + "\n\n";
    const auto request = [&](const std::string& header) {
        return "# one\n\n" + header +
               "\n[pre-master secret length = 384]\n[key block length = 832]\n\n" + one_case;
    };
    for (const char* header :
         {"[TLS 1.0/1.1]", "[TLS 1.2, SHA-1]", "[TLS 1.2, SHA-256]", "[TLS 1.2, SHA-384]"}) {
        SCOPED_TRACE(header);
        const scratch_dir dir;
        dir.write("req/x.req", request(header));
        fs::create_directory(dir.path() / "rsp");
        ASSERT_EQ(run_tool(dir.path(), {"-f", "req/x.req"}).status, 0);
        const tool_run r =
            run_tool(dir.path(), {"--explain", "req/x.req", "rsp/x.rsp"}, no_provider);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with("1 passed, 0 failed\n")) << r.out;
    }
    // SHA-512: the tool stops at the case ("bad shabits 512"), the reference has no PRF for it
    // either, and nothing is said compared.
    const scratch_dir dir;
    dir.write("req/x.req", request("[TLS 1.2, SHA-512]"));
    fs::create_directory(dir.path() / "rsp");
    const tool_run answered = run_tool(dir.path(), {"-f", "req/x.req"});
    EXPECT_NE(answered.out.find("bad shabits 512\n"), std::string::npos);
    const tool_run r = run_tool(dir.path(), {"--explain", "req/x.req", "rsp/x.rsp"}, no_provider);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("COUNT = 0: no PRF of the reference for its group\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("wrong from its first byte"), std::string::npos) << r.out;
}

// Files that do not pair are refused, one line each, status 1.
TEST_F(Explain, FilesThatDoNotPairAreRefused) {
    const std::string prompt = fs::relative(set_path(components, "prompt.json"), dir_->path());
    ordered_json response =
        ordered_json::parse(read_file(set_path(components, "expectedResults.json")));
    ordered_json other_vs = response;
    other_vs[1]["vsId"] = 9;
    dir_->write("other-vs.json", other_vs.dump());
    ordered_json extra = response;
    extra[1]["testGroups"][0]["tests"][0]["tcId"] = 999999;
    dir_->write("extra.json", extra.dump());
    ordered_json kind = response;
    kind[1]["algorithm"] = "TLS-v1.2";
    dir_->write("kind.json", kind.dump());
    // Faults of a test, in a set whose tests are compared as they stream past (its vsId first)
    // and in one read whole before they are (its vsId last).
    ordered_json twice = response;
    twice[1]["testGroups"][0]["tests"][1]["tcId"] = twice[1]["testGroups"][0]["tests"][0]["tcId"];
    ordered_json number = response;
    number[1]["testGroups"][0]["tests"][2]["keyBlock"] = 5;
    ordered_json no_id = response;
    no_id[1]["testGroups"][1]["tests"][0].erase("tcId");
    for (const auto& [name, file] :
         {std::pair{"twice", twice}, {"number", number}, {"no-id", no_id}}) {
        dir_->write(std::string(name) + ".json", file.dump());
        dir_->write(std::string(name) + "-last.json", vs_id_last(file).dump());
    }
    const struct {
        std::string response;
        std::string err;
    } cases[] = {
        {"twice.json", "twice.json: /1/testGroups/0/tests/1/tcId: duplicate test\n"},
        {"twice-last.json", "twice-last.json: /1/testGroups/0/tests/1/tcId: duplicate test\n"},
        {"number.json", "number.json: /1/testGroups/0/tests/2/keyBlock: not a string\n"},
        {"number-last.json", "number-last.json: /1/testGroups/0/tests/2/keyBlock: not a string\n"},
        {"no-id.json", "no-id.json: /1/testGroups/1/tests/0/tcId: missing\n"},
        {"no-id-last.json", "no-id-last.json: /1/testGroups/1/tests/0/tcId: missing\n"},
        {"other-vs.json", "other-vs.json: vsId 9 is no vector set of the prompt\n"},
        {"extra.json", "extra.json: vsId 1 tcId 999999 is no test of the prompt\n"},
        {"kind.json",
         "kind.json: vsId 1: a response to another kind than kdf-components/tls/1.0\n"},
        {prompt, "Prompt and response are the same file: " + prompt + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const tool_run r = run_tool(dir_->path(), {"--explain", prompt, c.response}, no_provider);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A response is read as a stream, never whole: its text's faults are said in the words and at the
// places a file read whole says them, past the reader's first block too; a set whose vsId comes
// after its tests is explained as the same set with its vsId first, and a byte order mark is read
// past.
TEST_F(Explain, AResponseReadAsAStream) {
    const std::string prompt = fs::relative(set_path(components, "prompt.json"), dir_->path());
    const ordered_json response =
        ordered_json::parse(read_file(set_path(components, "expectedResults.json")));
    const std::string set = response[1].dump();
    // The note's value starts at column 10.
    const auto carrying = [&](const std::string& note) {
        return "[{\"note\":" + note + "}," + set + "]";
    };
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    std::string deep_place = "/1/testGroups/0/tests/0/x";
    for (int i = 0; i < 58; ++i) {
        deep_place += "/0";
    }
    ordered_json nested = response;
    nested[1]["testGroups"][0]["tests"][0]["x"] = ordered_json::parse(deep);
    std::string twice_keyed = response.dump();
    const std::size_t first_id = twice_keyed.find("\"tcId\":");
    twice_keyed.insert(first_id, "\"keyBlock\":\"00\",\"keyBlock\":\"00\",");
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty file"},
        {"{\"vsId\": 1,", "not JSON: line 1, column 12: missing a name for object member"},
        {"[1E400]", "not JSON: line 1, column 2: number too big to be stored in double"},
        {carrying(led_by('"', 40, 'a') + "\x1a\""),
         "not JSON: line 1, column 51: a control character (0x1a) outside any escape"},
        {carrying(std::string("\"a") + '\0' + "b\""),
         "not JSON: line 1, column 12: a control character (0x00) outside any escape"},
        {carrying(led_by('"', 70000, 'a') + "\x01\""),
         "not JSON: line 1, column 70011: a control character (0x01) outside any escape"},
        {carrying(R"("\udc00")"),
         "not JSON: line 1, column 11: the surrogate pair in string is invalid"},
        {carrying(R"("a\ud800b")"),
         "not JSON: line 1, column 12: the surrogate pair in string is invalid"},
        {carrying("\"\xff\""), "not JSON: line 1, column 11: invalid encoding in string"},
        {"\n\n  [1,\n   x]", "not JSON: line 4, column 4: invalid value"},
        {std::string(70000, '\n') + "[1,\n x]", "not JSON: line 70002, column 2: invalid value"},
        {twice_keyed, "/1/testGroups/0/tests/0/keyBlock: duplicate key"},
        {nested.dump(), deep_place + ": nested deeper than 64 levels"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        dir_->write("r.json", text);
        const tool_run r = run_tool(dir_->path(), {"--explain", prompt, "r.json"}, no_provider);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "r.json: " + message + "\n");
    }
    // A wrong one, so that the lines say something.
    ordered_json wrong = response;
    wrong[1]["testGroups"][0]["tests"][0]["masterSecret"] = "00";
    wrong[1]["testGroups"][1]["tests"][1].erase("keyBlock");
    dir_->write("first.json", wrong.dump(2));
    dir_->write("last.json", vs_id_last(wrong).dump(2));
    dir_->write("bom.json", "\xef\xbb\xbf" + wrong.dump());
    const tool_run first = run_tool(dir_->path(), {"--explain", prompt, "first.json"}, no_provider);
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.out.find("masterSecret 1 byte, 48 expected"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("keyBlock missing in the response"), std::string::npos) << first.out;
    for (const char* other : {"last.json", "bom.json"}) {
        const tool_run r = run_tool(dir_->path(), {"--explain", prompt, other}, no_provider);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, first.out) << other;
        EXPECT_EQ(r.err, first.err) << other;
    }
}

} // namespace

// Files whose groups, tests or verdict entries are not objects: every reader refuses them at
// their place, in the same words in every mode, and a check goes on past the set that holds one.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_runner.h"

using ordered_json = nlohmann::ordered_json;

namespace {

const std::string sample = KNOWN_ANSWERS_DIR "/kdf-components-tls-1.0/";

// Every JSON type that is no object, and a long string, which a reader taking it for an object
// would read as memory of another kind.
std::vector<ordered_json> not_objects() {
    return {1, nullptr, true, "x", ordered_json::array(), std::string(4096, 'A'), 1.5};
}

// The JSON text with the value at `pointer` replaced.
std::string with(const std::string& text, const std::string& pointer, const ordered_json& v) {
    ordered_json j = ordered_json::parse(text);
    j[ordered_json::json_pointer(pointer)] = v;
    return j.dump(2);
}

// The NIST sample's verdict on its own expected results: every test passed.
std::string passing_verdict() {
    const ordered_json expected = ordered_json::parse(read_file(sample + "expectedResults.json"));
    ordered_json v = {{"vsId", expected["vsId"]}, {"disposition", "passed"}, {"tests", {}}};
    for (const ordered_json& g : expected["testGroups"]) {
        for (const ordered_json& t : g["tests"]) {
            v["tests"].push_back({{"tcId", t["tcId"]}, {"result", "passed"}});
        }
    }
    return v.dump(2);
}

TEST(MalformedElements, RefusedAtTheirPlaceInEveryReader) {
    const std::vector<env_change> no_provider = {{"OPENSSL_CONF", std::nullopt},
                                                 {"OPENSSL_MODULES", "/nonexistent"}};
    struct reader {
        const char* what;
        std::vector<std::string> args; // the malformed file is m.json
        std::string file;              // what m.json is made from
        bool module;                   // the mode loads the module
    };
    const std::vector<reader> readers = {
        {"expected results",
         {"--acvp", "p.json", "r.json", "--expected", "m.json"},
         read_file(sample + "expectedResults.json"),
         true},
        {"a response",
         {"--explain", "p.json", "m.json"},
         read_file(sample + "expectedResults.json"),
         false},
        {"a server verdict", {"--explain", "p.json", "e.json", "m.json"}, passing_verdict(), false},
    };
    const std::vector<std::string> places = {"/testGroups/0", "/testGroups/1/tests/3"};
    for (const reader& rd : readers) {
        const bool verdict = rd.args.size() == 4;
        for (const std::string& at :
             verdict ? std::vector<std::string>{"/tests/0", "/tests/5"} : places) {
            for (const ordered_json& v : not_objects()) {
                const scratch_dir dir;
                dir.write("p.json", read_file(sample + "prompt.json"));
                dir.write("e.json", read_file(sample + "expectedResults.json"));
                dir.write("m.json", with(rd.file, at, v));
                const tool_run r = rd.module ? run_tool(dir.path(), rd.args)
                                             : run_tool(dir.path(), rd.args, no_provider);
                SCOPED_TRACE(std::string(rd.what) + " " + at + " = " + v.dump().substr(0, 20));
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(r.err, "m.json: " + at + ": not an object\n");
                EXPECT_FALSE(dir.exists("r.json"));
            }
        }
    }
}

// A known-answer set that holds one fails alone; the sets after it are checked and reported.
TEST(MalformedElements, ACheckGoesOnPastTheSet) {
    const scratch_dir dir;
    for (const char* set : {"kdf-components-tls-1.0", "TLS-v1.2-KDF-RFC7627"}) {
        const std::string from = std::string(KNOWN_ANSWERS_DIR "/") + set + "/";
        dir.write(std::string("sets/") + set + "/prompt.json", read_file(from + "prompt.json"));
        dir.write(std::string("sets/") + set + "/expectedResults.json",
                  read_file(from + "expectedResults.json"));
    }
    dir.write("sets/TLS-v1.2-KDF-RFC7627/expectedResults.json",
              with(read_file(KNOWN_ANSWERS_DIR "/TLS-v1.2-KDF-RFC7627/expectedResults.json"),
                   "/testGroups/0/tests/0", 7));
    const tool_run r = run_tool(dir.path(), {"--known-answers", "sets", "--junit", "j.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sets/TLS-v1.2-KDF-RFC7627/expectedResults.json: "
                         "/testGroups/0/tests/0: not an object\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): cannot be checked"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kdf-components/tls/1.0 (kdf-components-tls-1.0): "), std::string::npos)
        << r.out;
    EXPECT_TRUE(dir.exists("j.xml"));
}

} // namespace

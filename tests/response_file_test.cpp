// Responses appear only whole: interrupted and failed runs leave no new file, an existing
// response keeps its bytes, and a linked response replaces the file its link names.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

// A request large enough to take a while: many cases of one SHA-256 group.
std::string large_request(int cases) {
    std::string r = "#\n\n[TLS 1.2, SHA-256]\n[pre-master secret length = 384]\n"
                    "[key block length = 1024]\n\n";
    const std::string random(64, '3');
    for (int i = 0; i < cases; ++i) {
        r += "COUNT = " + std::to_string(i) + "\npre_master_secret = " + std::string(96, '1') +
             "\nserverHello_random = " + random + "\nclientHello_random = " + random +
             "\nserver_random = " + random + "\nclient_random = " + random + "\n\n";
    }
    return r;
}

// The names in `dir`, hidden ones included.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temp_file(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(".big.rsp.")) {
            return true;
        }
    }
    return false;
}

TEST(PublishWhole, InterruptedRunLeavesNoResponseAndKeepsAnOldOne) {
    const scratch_dir dir;
    dir.write("req/big.req", large_request(20000));
    dir.write("rsp/.keep", "");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const bool had_one : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (had_one ? ", old response" : ""));
            if (had_one) {
                dir.write("rsp/big.rsp", "old response\n");
            }
            const fs::path rsp_dir = dir.path() / "rsp";
            const int ended_by = run_tool_interrupted(dir.path(), {"-f", "req/big.req"}, sig,
                                                      [&] { return has_temp_file(rsp_dir); });
            EXPECT_EQ(ended_by, sig);
            const std::vector<std::string> expected =
                had_one ? std::vector<std::string>{".keep", "big.rsp"}
                        : std::vector<std::string>{".keep"};
            EXPECT_EQ(names_in(rsp_dir), expected);
            if (had_one) {
                EXPECT_EQ(dir.read("rsp/big.rsp"), "old response\n");
                fs::remove(rsp_dir / "big.rsp");
            }
        }
    }
}

TEST(PublishWhole, ReadErrorKeepsTheOldResponse) {
    const scratch_dir dir;
    fs::create_directory(dir.path() / "d.req");
    for (const bool had_one : {false, true}) {
        if (had_one) {
            dir.write("out.rsp", "old\r\n");
        }
        const tool_run r = run_tool(dir.path(), {"-f", "d.req", "out.rsp"});
        EXPECT_EQ(r.out, "Cannot read file: d.req, Is a directory\n"
                         ">>> Processing failed for: d.req <<<\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.exists("out.rsp"), had_one);
        EXPECT_EQ(dir.read("out.rsp"), had_one ? "old\r\n" : "");
        EXPECT_EQ(names_in(dir.path()).size(), had_one ? 2U : 1U);
    }
}

TEST(PublishWhole, FormatFailureIsPublishedAsFarAsItGot) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\nnonsense\n");
    dir.write("r.rsp", "old\n");
    fs::permissions(dir.path() / "r.rsp", fs::perms(0640));
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("r.rsp"), "#a\n\n");
    EXPECT_EQ(fs::status(dir.path() / "r.rsp").permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"r.req", "r.rsp"}));
}

TEST(PublishWhole, NewResponseGetsTheUsualMode) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\n");
    const mode_t mask = umask(027);
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    umask(mask);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::status(dir.path() / "r.rsp").permissions(), fs::perms(0640));
}

TEST(PublishWhole, LinkedResponseReplacesItsTargetAndKeepsTheLink) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\n");
    dir.write("store/kept.rsp", "old\n");
    dir.write("links/.keep", "");
    fs::create_symlink("../store/kept.rsp", dir.path() / "links/r.rsp");
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "links/r.rsp"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "links/r.rsp"));
    EXPECT_EQ(dir.read("store/kept.rsp"), "#a\n\n");
    EXPECT_EQ(names_in(dir.path() / "store"), std::vector<std::string>{"kept.rsp"});
    EXPECT_EQ(names_in(dir.path() / "links"), (std::vector<std::string>{".keep", "r.rsp"}));
}

TEST(PublishWhole, DevicesAreWrittenInPlace) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\n");
    tool_run r = run_tool(dir.path(), {"-f", "r.req", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = run_tool(dir.path(), {"-f", "r.req", "/dev/full"});
    EXPECT_EQ(r.out, "step=0 ibuf=#a\nstep=0 ibuf=\n"
                     "Cannot write file: /dev/full, No space left on device\n"
                     ">>> Processing failed for: r.req <<<\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace

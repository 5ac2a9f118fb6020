// Responses appear only whole: interrupted and failed runs leave no new file, an existing
// response keeps its bytes, and a linked response replaces the file its link names.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fips_config.h"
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

bool has_temp_file(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(".big.rsp.")) {
            return true;
        }
    }
    return false;
}

// Every catchable signal whose default action ends the process, with a core or without. A
// sanitizer or memory checker takes the faults, the traps and the real-time signals for its own
// work, so they are left out there.
std::vector<int> cleanup_signals() {
    std::vector<int> sigs = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGIO};
    if (tool_is_instrumented()) {
        return sigs;
    }
    sigs.insert(sigs.end(), {SIGSTKFLT, SIGSYS, SIGTRAP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL});
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigs.push_back(sig);
    }
    return sigs;
}

TEST(PublishWhole, InterruptedRunLeavesNoResponseAndKeepsAnOldOne) {
    const scratch_dir dir;
    dir.write("req/big.req", large_request(20000));
    dir.write("rsp/.keep", "");
    for (const int sig : cleanup_signals()) {
        for (const bool had_one : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (had_one ? ", old response" : ""));
            if (had_one) {
                dir.write("rsp/big.rsp", "old response\n");
            }
            const fs::path rsp_dir = dir.path() / "rsp";
            const int ended_by = run_tool_interrupted(dir.path(), {"-f", "req/big.req"}, {sig},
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

// A signal sent to the tool and to its process group arrives twice within microseconds; the
// second, of the same kind or another, must not end the tool before its temporary file is gone.
TEST(PublishWhole, SignalSentTwiceLeavesNothing) {
    const scratch_dir dir;
    dir.write("req/big.req", large_request(20000));
    dir.write("rsp/.keep", "");
    const fs::path rsp_dir = dir.path() / "rsp";
    const std::vector<int> pairs[] = {
        {SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}, {SIGINT, SIGTERM}};
    for (const std::vector<int>& sigs : pairs) {
        SCOPED_TRACE(std::string(strsignal(sigs[0])) + ", then " + strsignal(sigs[1]));
        for (int run = 0; run < 20; ++run) {
            const int ended_by = run_tool_interrupted(dir.path(), {"-f", "req/big.req"}, sigs,
                                                      [&] { return has_temp_file(rsp_dir); });
            EXPECT_TRUE(ended_by == sigs[0] || ended_by == sigs[1]) << ended_by;
            ASSERT_EQ(names_in(rsp_dir), std::vector<std::string>{".keep"}) << "run " << run;
        }
    }
}

TEST(PublishWhole, FileSizeLimitLeavesNothing) {
    const scratch_dir dir;
    dir.write("req/big.req", large_request(2000));
    dir.write("rsp/big.rsp", "old response\n");
    EXPECT_EQ(run_tool_file_limited(dir.path(), {"-f", "req/big.req"}, 16384), SIGXFSZ);
    EXPECT_EQ(names_in(dir.path() / "rsp"), std::vector<std::string>{"big.rsp"});
    EXPECT_EQ(dir.read("rsp/big.rsp"), "old response\n");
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

// A link to a file not there yet (through a second link, too) gets the file beside where it
// points; a run that fails leaves nothing there.
TEST(PublishWhole, DanglingLinkIsPublishedThroughAndFailureLeavesNothing) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\n");
    fs::create_directory(dir.path() / "d.req");
    fs::create_directory(dir.path() / "store");
    dir.write("links/.keep", "");
    fs::create_symlink("../store/new.rsp", dir.path() / "links/r.rsp");
    fs::create_symlink("links/r.rsp", dir.path() / "second.rsp");
    for (const char* link : {"links/r.rsp", "second.rsp"}) {
        SCOPED_TRACE(link);
        tool_run r = run_tool(dir.path(), {"-f", "d.req", link});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(names_in(dir.path() / "store").empty());
        r = run_tool(dir.path(), {"-f", "r.req", link});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir.read("store/new.rsp"), "#a\n\n");
        EXPECT_EQ(names_in(dir.path() / "store"), std::vector<std::string>{"new.rsp"});
        EXPECT_TRUE(fs::is_symlink(dir.path() / link));
        fs::remove(dir.path() / "store/new.rsp");
    }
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

// A path that names an open descriptor is written through it: what the descriptor names is
// neither replaced nor truncated, and the trace and the response keep their order in it.
TEST(PublishWhole, DescriptorPathsAreWrittenThrough) {
    const scratch_dir dir;
    dir.write("r.req", "#a\n\n");
    const std::string trace_and_response = "step=0 ibuf=#a\n#a\nstep=0 ibuf=\n\n";
    fs::create_symlink("/dev/stdout", dir.path() / "out-link");
    for (const std::string& path : std::vector<std::string>{
             "/dev/stdout", "/proc/self/fd/1", "/dev/./stdout", "/dev/fd//1", "/proc/self//fd/1",
             "/proc/self/fd/./1", "/dev/../dev/stdout", "/proc/thread-self/fd/1", "out-link",
             "../" + dir.path().filename().string() + "/out-link"}) {
        SCOPED_TRACE(path);
        dir.write("run.log", "earlier log\n");
        const tool_run r =
            run_tool_appending(dir.path(), {"-f", "r.req", path}, dir.path() / "run.log");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("run.log"), "earlier log\n" + trace_and_response);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out-link", "r.req", "run.log"}));
    }
    tool_run r = run_tool(dir.path(), {"-f", "r.req", "/dev/fd/2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "step=0 ibuf=#a\nstep=0 ibuf=\n");
    EXPECT_EQ(r.err, "#a\n\n");
    r = run_tool(dir.path(), {"-f", "r.req", "/dev/fd/9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open file: /dev/fd/9, Bad file descriptor\n"
                     ">>> Processing failed for: r.req <<<\n");

    // The same for a vector set: the log gets what standard output would.
    dir.write("req.json", R"({"vsId": 1, "algorithm": "kdf-components", "mode": "tls",
        "revision": "1.0", "testGroups": [{"tgId": 1, "tlsVersion": "v1.2",
        "hashAlg": "SHA2-256", "preMasterSecretLength": 8, "keyBlockLength": 8,
        "testType": "AFT", "tests": [{"tcId": 1, "preMasterSecret": "01",
        "clientHelloRandom": "02", "serverHelloRandom": "03", "clientRandom": "04",
        "serverRandom": "05"}]}]})");
    const tool_run to_stdout = run_tool(dir.path(), {"--acvp", "req.json", "-"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    dir.write("run.log", "earlier log\n");
    r = run_tool_appending(dir.path(), {"--acvp", "req.json", "/dev/stdout"},
                           dir.path() / "run.log");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("run.log"), "earlier log\n" + to_stdout.out);
}

// Standard output, as "-" or through a descriptor path, is checked as a named response is: it
// is never the request or the expected results. A comparison then goes to standard error, so
// that the response stays one JSON text, and a failed write is told once, with its reason.
TEST(PublishWhole, StandardOutputIsCheckedAndKeptOneText) {
    SKIP_WHERE_THE_MODULE_MARKS_SETS();
    const scratch_dir dir;
    const std::string request = R"({"vsId": 1, "algorithm": "kdf-components", "mode": "tls",
        "revision": "1.0", "testGroups": [{"tgId": 1, "tlsVersion": "v1.2",
        "hashAlg": "SHA2-256", "preMasterSecretLength": 8, "keyBlockLength": 8,
        "testType": "AFT", "tests": [{"tcId": 1, "preMasterSecret": "01",
        "clientHelloRandom": "02", "serverHelloRandom": "03", "clientRandom": "04",
        "serverRandom": "05"}]}]})";
    dir.write("p.json", request);
    ASSERT_EQ(run_tool(dir.path(), {"--acvp", "p.json", "e.json"}).status, 0);
    const std::string expected = dir.read("e.json");
    struct refusal {
        std::vector<std::string> args;
        const char* appended_to;
        std::string err;
    };
    const refusal refusals[] = {
        {{"--acvp", "p.json", "-"}, "p.json", "Request and response are the same file: -\n"},
        {{"--acvp", "p.json", "/dev/fd/1"},
         "p.json",
         "Request and response are the same file: /dev/fd/1\n"},
        {{"--acvp", "p.json", "-", "--expected", "e.json"},
         "e.json",
         "Response and expected results are the same file: -\n"},
        {{"--acvp", "p.json", "/dev/./stdout", "--expected", "e.json"},
         "e.json",
         "Response and expected results are the same file: /dev/./stdout\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.args[2]);
        const tool_run r = run_tool_appending(dir.path(), c.args, dir.path() / c.appended_to);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.read("p.json"), request);
        EXPECT_EQ(dir.read("e.json"), expected);
    }
    for (const char* path : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(path);
        fs::remove(dir.path() / "out.json");
        const tool_run r =
            run_tool_appending(dir.path(), {"--acvp", "p.json", path, "--expected", "e.json"},
                               dir.path() / "out.json");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "1 passed, 0 failed\n");
        EXPECT_EQ(dir.read("out.json"), expected);

        const tool_run full =
            run_tool_appending(dir.path(), {"--acvp", "p.json", path}, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, std::string(*path == '-' ? "Cannot write standard output: "
                                                     : "Cannot write file: /dev/stdout, ") +
                                "No space left on device\n");
    }
}

// With standard input and output closed, no file of the tool's takes their place: the trace
// is lost, and said to be, instead of being written into the response.
TEST(PublishWhole, ClosedStandardOutputIsNoFileOfTheTools) {
    const scratch_dir dir;
    dir.write("r.req", large_request(1000)); // a trace of more than one stream buffer
    ASSERT_EQ(run_tool(dir.path(), {"-f", "r.req", "kept.rsp"}).status, 0);
    const tool_run r = run_tool_without_stdio(dir.path(), {"-f", "r.req", "r.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(dir.read("r.rsp"), dir.read("kept.rsp"));
}

// A directory where no new file can be made: a file system without free inodes when the test
// may mount one, else a directory it may not write.
class full_directory {
public:
    explicit full_directory(const fs::path& path) : path_(path) {
        fs::create_directory(path_);
        if (geteuid() == 0) {
            mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") == 0;
            return;
        }
        writable_ = true;
    }
    full_directory(const full_directory&) = delete;
    full_directory& operator=(const full_directory&) = delete;
    ~full_directory() {
        if (mounted_) {
            umount(path_.c_str());
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add);
    }
    // Makes it full once `file` is in it; the reason a new file cannot be made, or empty when
    // there is no way here.
    std::string fill() const {
        if (mounted_) {
            return "No space left on device";
        }
        if (writable_) {
            fs::permissions(path_, fs::perms(0555));
            return "Permission denied";
        }
        return "";
    }

private:
    fs::path path_;
    bool mounted_ = false;
    bool writable_ = false;
};

// Without a temporary file the response is refused, and the old one keeps its bytes even when
// the request then cannot be read.
TEST(PublishWhole, NoTemporaryFileKeepsTheOldResponse) {
    const scratch_dir dir;
    fs::create_directory(dir.path() / "adir");
    const full_directory full(dir.path() / "full");
    std::ofstream(dir.path() / "full/out.rsp", std::ios::binary) << "old\n";
    const std::string reason = full.fill();
    if (reason.empty()) {
        GTEST_SKIP() << "running as root without leave to mount a file system: no directory "
                        "here refuses a new file";
    }
    const tool_run r = run_tool(dir.path(), {"-f", "adir", "full/out.rsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open file: full/out.rsp, " + reason +
                         "\n>>> Processing failed for: adir <<<\n");
    EXPECT_EQ(dir.read("full/out.rsp"), "old\n");
    EXPECT_EQ(names_in(dir.path() / "full"), std::vector<std::string>{"out.rsp"});
}

} // namespace

namespace {

struct trace_line {
    std::string call; // fsync or rename
    fs::path path;    // what was flushed, or what was renamed
    fs::path folder;  // for a rename: the folder the new name is in
};

std::vector<trace_line> read_trace(const fs::path& file) {
    std::vector<trace_line> lines;
    std::istringstream in(read_file(file));
    for (std::string call, path; in >> call >> path;) {
        trace_line& l = lines.emplace_back(trace_line{call, path, {}});
        if (call == "rename") {
            std::string folder;
            in >> folder;
            l.folder = folder;
        }
    }
    return lines;
}

} // namespace

// Each file the tool publishes is flushed before it takes its name, and its folder after, so that
// a power cut leaves the old file or the new one whole: a response, a tree (every file and folder
// of it), the reports. Devices and standard output are written in place and not flushed.
TEST(PublishWhole, FlushedBeforeEveryRename) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    struct publishing {
        std::vector<std::string> args;
        std::vector<std::string> published; // what takes a name, below the scratch folder
    };
    const publishing runs[] = {
        {{"-f", "req/a.req"}, {"rsp/a.rsp"}},
        {{"--generate", "reg.json", "out", "--seed", "1"}, {"out"}},
        {{"--known-answers", "sets", "--verdicts", "v", "--junit", "j.xml"}, {"v", "j.xml"}},
        {{"-f", "req/a.req", "/dev/null"}, {}},
        {{"--registration", "-"}, {}},
    };
    for (const publishing& p : runs) {
        SCOPED_TRACE(testing::PrintToString(p.args));
        const scratch_dir dir;
        dir.write("req/a.req", large_request(2));
        dir.write("rsp/.keep", "");
        dir.write("reg.json", R"({"algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627",
                                  "hashAlg": ["SHA2-256"], "isSample": true})");
        ASSERT_EQ(run_tool(dir.path(), {"--generate", "reg.json", "sets", "--seed", "2"}).status,
                  0);
        const fs::path trace = dir.path() / "trace.txt";
        const tool_run r =
            run_tool(dir.path(), p.args,
                     {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_TRACE", trace.string()}});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<trace_line> lines = read_trace(trace);
        const fs::path top = fs::canonical(dir.path());
        for (const std::string& pub : p.published) {
            SCOPED_TRACE(pub);
            const fs::path now = top / pub;
            const bool tree = fs::is_directory(now);
            // The rename that made it: a tree's staging folder, or the file's temporary file.
            // (Built piece by piece: GCC 12 warns falsely on "." + a string at -O3.)
            std::string from_name(1, '.');
            from_name += tree ? std::string("tls-kdf-vectors") : now.filename().string();
            from_name += '.';
            const auto mv = std::find_if(lines.begin(), lines.end(), [&](const trace_line& l) {
                return l.call == "rename" && l.folder == now.parent_path() &&
                       l.path.filename().string().starts_with(from_name);
            });
            ASSERT_NE(mv, lines.end()) << read_file(trace);
            std::set<fs::path> flushed;
            for (auto l = lines.begin(); l != mv; ++l) {
                if (l->call == "fsync") {
                    flushed.insert(l->path);
                }
            }
            EXPECT_TRUE(flushed.contains(mv->path)) << mv->path;
            if (tree) {
                for (const auto& e : fs::recursive_directory_iterator(now)) {
                    const fs::path then = mv->path / fs::relative(e.path(), now);
                    EXPECT_TRUE(flushed.contains(then)) << then << " not flushed before the rename";
                }
            }
            EXPECT_TRUE(std::any_of(mv + 1, lines.end(), [&](const trace_line& l) {
                return l.call == "fsync" && l.path == now.parent_path();
            })) << "its folder is not flushed after the rename";
        }
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const trace_line& l) { return l.call == "rename"; }),
                  static_cast<long>(p.published.size()))
            << read_file(trace);
        if (p.published.empty()) {
            EXPECT_TRUE(lines.empty()) << read_file(trace);
        }
    }
}

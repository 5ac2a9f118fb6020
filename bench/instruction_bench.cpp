// The tool's cost beside the library's own calls for the same work, in instructions counted by
// callgrind: they do not move with the host's speed, so the targets hold on any machine. Each
// figure is the difference of a run of N cases or tests and of a run of none, over N, for the
// tool and for a program making only the library's calls (library_floor) alike. One more row
// sets a carried object of many keys beside a carried array of as many numbers.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "request_gen.h"

namespace fs = std::filesystem;

namespace {

// Enough that the difference dwarfs the noise of start-up, few enough for callgrind's pace.
constexpr long count = 2000;
constexpr double request_target = 1.03;
constexpr double acvp_target = 1.10;
// Reading linear in its input: one carried object of carried_members keys at most this many
// times the cost of one carried array of as many numbers.
constexpr double wide_target = 3.0;
// The reference's derivations for a test beside the module's own calls for the same work.
constexpr double reference_target = 1.5;
// A whole run on an empty request beside a program that only enters FIPS mode and fetches the
// KDFs (startup_floor).
constexpr double startup_target = 1.10;
// A registration of kdf-components over NIST's whole key block domain, three hashes.
constexpr char whole_domain_registration[] =
    R"([{"acvVersion": "1.0"}, {"isSample": false, "algorithms": [{"algorithm": "kdf-components",
    "mode": "tls", "revision": "1.0", "tlsVersion": ["v1.2"], "hashAlg": ["SHA2-256", "SHA2-384",
    "SHA2-512"], "keyBlockLength": [{"min": 512, "max": 1024, "increment": 8}]}]}])";
constexpr std::array request_kinds = {bench_kind::md5_sha1, bench_kind::sha256, bench_kind::sha384};
constexpr std::array acvp_kinds = {bench_kind::md5_sha1,     bench_kind::sha256,
                                   bench_kind::sha384,       bench_kind::sha512,
                                   bench_kind::tls13_sha256, bench_kind::tls13_sha384};

// The finder beside the reference, in --explain of a whole-domain set with a tenth of its
// tests failing: at most this share of the reference's instructions.
constexpr double finder_target = 0.10;
// The finder's own functions: its view of each test and the lines it finds.
std::vector<std::string> finder_functions() {
    return {"*finder_set_of*", "*add_test*", "*failure_lines*"};
}
// The TLS 1.3 set of many lengths: its tests, its distinct lengths, and the most a failing
// response's explain may cost beside the right response's.
constexpr long lengths_tests = 20000;
constexpr long distinct_lengths = 4000;
constexpr double failing_explain_target = 1.5;

// The user-space instructions of a whole run of `argv` under callgrind, or -1 unless it exits
// with `status`; with `within`, only those inside functions of those names (callgrind's patterns).
// Standard output and standard error go to /dev/null.
double instructions(const fs::path& dir, std::vector<std::string> argv, int status = 0,
                    const std::vector<std::string>& within = {}) {
    const std::string out_file = (dir / "callgrind.out").string();
    argv.insert(argv.begin(),
                {"valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=" + out_file});
    if (!within.empty()) {
        argv.insert(argv.begin() + 3, "--collect-atstart=no");
        for (const std::string& f : within) {
            argv.insert(argv.begin() + 4, "--toggle-collect=" + f);
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    std::fflush(stdout); // the table so far is the parent's to write, once
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(127);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int exit = 0;
    if (pid < 0 || waitpid(pid, &exit, 0) != pid || !WIFEXITED(exit) ||
        WEXITSTATUS(exit) != status) {
        return -1;
    }
    std::ifstream in(out_file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("summary: ") || line.starts_with("totals: ")) {
            return std::stod(line.substr(line.find(' ') + 1));
        }
    }
    return -1;
}

// Per case or test: the difference of the runs with `count` and with none, over `count`.
double per_item(const fs::path& dir, const std::vector<std::string>& full,
                const std::vector<std::string>& empty) {
    const double a = instructions(dir, full);
    const double b = instructions(dir, empty);
    return a < 0 || b < 0 ? -1 : (a - b) / count;
}

std::string path_of(const fs::path& dir, const char* stem, bench_kind k, bool full,
                    const char* ext) {
    return (dir / (std::string(stem) + std::to_string(static_cast<int>(k)) +
                   (full ? "full" : "empty") + ext))
        .string();
}

std::vector<std::string> floor_run(bench_kind k, long n, const char* floor = LIBRARY_FLOOR_PATH) {
    return {floor, std::to_string(static_cast<int>(k)), std::to_string(n)};
}

// The response `from` as `to`, every tenth test's `field` wrong from its first byte.
void write_tenth_wrong(const fs::path& from, const std::string& field, const fs::path& to) {
    std::ifstream in(from);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\"" + field + "\": \"";
    std::size_t n = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (n++ % 10 == 0) {
            char& c = text[at + key.size()];
            c = c == '0' ? '1' : '0';
        }
    }
    std::ofstream(to) << text;
}

// The number of tests a self-check's summary line counts ("P passed, F failed"), or -1.
long self_check_tests(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& a : args) {
        command += "'" + a + "' ";
    }
    std::FILE* p = popen((command + "2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    long passed = -1;
    long failed = -1;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::sscanf(line, "%ld passed, %ld failed", &passed, &failed);
    }
    return pclose(p) == 0 && passed >= 0 ? passed + failed : -1;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("tls-kdf-ibench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool within = true;
    const auto row = [&](const std::string& what, double floor, double tool, double target) {
        const double ratio = tool / floor;
        const bool ok = floor > 0 && tool > 0 && ratio <= target;
        within = within && ok;
        if (floor <= 0 || tool <= 0) {
            std::printf("%-44s %12s\n", what.c_str(), "not measured");
            return;
        }
        std::printf("%-44s %12.0f %12.0f %8.3f %8.2f%s\n", what.c_str(), floor, tool, ratio, target,
                    ok ? "" : "  missed");
    };
    std::printf("%-44s %12s %12s %8s %8s\n", "instructions per case or test", "library", "tool",
                "ratio", "target");
    // One row family: its files written by `write`, the tool run on them with `option`, its
    // response into `out_name`.
    const auto family = [&](const char* name, std::span<const bench_kind> kinds, const char* stem,
                            const char* ext, bool (*write)(const std::string&, bench_kind, long),
                            const char* option, const char* out_name, double target) {
        for (const bench_kind k : kinds) {
            const std::string full = path_of(dir, stem, k, true, ext);
            const std::string empty = path_of(dir, stem, k, false, ext);
            if (!write(full, k, count) || !write(empty, k, 0)) {
                std::fprintf(stderr, "cannot write the files in %s\n", dir.c_str());
                return false;
            }
            const std::string out = (dir / out_name).string();
            row(std::string(name) + " " + kind_name(k),
                per_item(dir, floor_run(k, count), floor_run(k, 0)),
                per_item(dir, {TOOL_PATH, option, full, out}, {TOOL_PATH, option, empty, out}),
                target);
        }
        return true;
    };
    if (!family("request", request_kinds, "r", ".req", write_request, "-f", "out.rsp",
                request_target) ||
        !family("ACVP", acvp_kinds, "v", ".json", write_vector_set, "--acvp", "out.json",
                acvp_target)) {
        return 1;
    }
    // The reference beside the module: what a generated test's answers cost beside what the
    // module's answers to it cost.
    std::printf("\n%-44s %12s %12s %8s %8s\n", "instructions per test", "module", "reference",
                "ratio", "target");
    for (const bench_kind k : acvp_kinds) {
        row(std::string("reference ") + kind_name(k),
            per_item(dir, floor_run(k, count), floor_run(k, 0)),
            per_item(dir, floor_run(k, count, REFERENCE_FLOOR_PATH),
                     floor_run(k, 0, REFERENCE_FLOOR_PATH)),
            reference_target);
    }
    // The cost of a carried element's members: a vector set beside it, less the same set beside
    // an empty one, over its members.
    const auto carried_cost = [&](bool object) {
        const std::string full = (dir / (object ? "object.json" : "array.json")).string();
        const std::string empty = (dir / (object ? "object0.json" : "array0.json")).string();
        if (!write_carried_vector_set(full, object, carried_members) ||
            !write_carried_vector_set(empty, object, 0)) {
            return -1.0;
        }
        const std::string out = (dir / "out.json").string();
        const double a = instructions(dir, {TOOL_PATH, "--acvp", full, out});
        const double b = instructions(dir, {TOOL_PATH, "--acvp", empty, out});
        return a < 0 || b < 0 ? -1 : (a - b) / carried_members;
    };
    std::printf("\n%-44s %12s %12s %8s %8s\n", "instructions per carried member", "array", "object",
                "ratio", "target");
    row("ACVP, " + std::to_string(carried_members) + " numbers or keys", carried_cost(false),
        carried_cost(true), wide_target);
    // Start-up: most of a short run; every library loaded and every symbol resolved counts.
    const std::string empty = (dir / "empty.req").string();
    std::printf("\n%-44s %12s %12s %8s %8s\n", "instructions of a whole run", "floor", "tool",
                "ratio", "target");
    if (!write_request(empty, bench_kind::sha256, 0)) {
        return 1;
    }
    row("start-up: FIPS mode, the KDFs, empty request", instructions(dir, {STARTUP_FLOOR_PATH}),
        instructions(dir, {TOOL_PATH, "-f", empty, (dir / "out.rsp").string()}), startup_target);
    // Explaining a response: the finder's share beside the reference's answers to the set.
    std::printf("\n%-44s %12s %12s %8s %8s\n", "instructions of --explain", "reference", "finder",
                "ratio", "target");
    const auto explain_row = [&]() -> std::pair<double, double> {
        std::ofstream(dir / "reg.json") << whole_domain_registration;
        const std::vector<std::string> generate = {TOOL_PATH,
                                                   "--generate",
                                                   (dir / "reg.json").string(),
                                                   (dir / "tree").string(),
                                                   "--seed",
                                                   "1",
                                                   "--domain",
                                                   "whole"};
        if (instructions(dir, generate) < 0) {
            return {-1, -1};
        }
        const fs::path set = dir / "tree" / "kdf-components-tls-1.0";
        write_tenth_wrong(set / "expectedResults.json", "keyBlock", dir / "response.json");
        const std::vector<std::string> explain = {TOOL_PATH, "--explain",
                                                  (set / "prompt.json").string(),
                                                  (dir / "response.json").string()};
        return {instructions(dir, explain, 1, {"*reference_answers*"}),
                instructions(dir, explain, 1, finder_functions())};
    };
    const auto [reference, finder] = explain_row();
    row("explain: a whole-domain set, a tenth failing", reference, finder, finder_target);
    // A TLS 1.3 set of many distinct lengths: the finder's map of values beside the reference,
    // and the whole failing explain beside the explain of the right response.
    const auto lengths_rows = [&]() -> std::array<double, 4> {
        const std::string prompt = (dir / "lengths.json").string();
        const std::string right = (dir / "lengths-right.json").string();
        if (!write_tls13_lengths_vector_set(prompt, lengths_tests, distinct_lengths) ||
            std::system(("'" + std::string(TOOL_PATH) + "' --acvp '" + prompt + "' '" + right +
                         "' 2>/dev/null")
                            .c_str()) != 0) {
            return {-1, -1, -1, -1};
        }
        const std::string failing = (dir / "lengths-failing.json").string();
        write_tenth_wrong(right, "clientEarlyTrafficSecret", failing);
        const std::vector<std::string> explain = {TOOL_PATH, "--explain", prompt, failing};
        return {instructions(dir, explain, 1, {"*reference_answers*"}),
                instructions(dir, explain, 1, finder_functions()),
                instructions(dir, {TOOL_PATH, "--explain", prompt, right}, 0),
                instructions(dir, explain, 1)};
    };
    const auto lengths = lengths_rows();
    const std::string lengths_name =
        "explain TLS 1.3, " + std::to_string(distinct_lengths) + " lengths, tenth failing";
    row(lengths_name, lengths[0], lengths[1], finder_target);
    std::printf("\n%-44s %12s %12s %8s %8s\n", "instructions of --explain, whole run", "right",
                "failing", "ratio", "target");
    row(lengths_name, lengths[2], lengths[3], failing_explain_target);
    // The whole-domain self-check of the module's own registration, per test: generation,
    // reference answers and the module's answers together. A figure to watch, without a target.
    const std::vector<std::string> self_check = {TOOL_PATH, "--self-check", "--seed", "1"};
    const long tests = self_check_tests(self_check);
    const double whole = instructions(dir, self_check);
    if (tests > 0 && whole > 0) {
        std::printf("\n%-44s %12ld %12.0f\n", "whole-domain self-check: tests, per test", tests,
                    whole / static_cast<double>(tests));
    } else {
        std::printf("\n%-44s %12s\n", "whole-domain self-check", "not measured");
        within = false;
    }
    fs::remove_all(dir);
    std::printf("\nevery instruction ratio within its target: %s\n", within ? "yes" : "NO");
    return within ? 0 : 1;
}

// The tool's cost beside what no tool can avoid: per case of a request file against the two
// TLS1-PRF derivations of one CAVS-sized case plus the kernel writing the run's output; per ACVP
// test against the library's derivations of one test (the two PRF calls, or the TLS 1.3
// schedule's fifteen calls) plus the JSON library reading the vector set and writing its
// response; and the whole-process start-up against a minimal program that enters FIPS mode the
// same way. Prints one table of times with every ratio, and the ratio over the library alone;
// the targets are on the instruction rows (instruction_bench.cpp), which the host's speed does
// not move.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/fips_mode.h"
#include "library_calls.h"
#include "request_gen.h"

namespace fs = std::filesystem;

namespace {

constexpr long cases = 20000;
constexpr std::array request_kinds = {bench_kind::md5_sha1, bench_kind::sha256, bench_kind::sha384};
constexpr std::array acvp_kinds = {bench_kind::md5_sha1,     bench_kind::sha256,
                                   bench_kind::sha384,       bench_kind::sha512,
                                   bench_kind::tls13_sha256, bench_kind::tls13_sha384};
constexpr int startup_pairs = 300;
// The same work runs at one of two speeds from one run to the next on a shared machine; this
// many interleaved repetitions find each row's fastest.
constexpr int repetitions = 15;

// What a request run writes: its response and its trace, in bytes.
struct output_bytes {
    std::uintmax_t response = 0;
    std::uintmax_t trace = 0;
};

struct run_env {
    fips_run run;
    fs::path dir;
    std::map<bench_kind, output_bytes> written;             // by the tool on each full request
    std::map<bench_kind, std::string> vector_sets;          // the full vector sets' text
    std::map<bench_kind, nlohmann::ordered_json> responses; // the tool's answers to them
};

std::string file_of(const char* stem, bench_kind k, bool full, const char* ext) {
    return std::string(stem) + std::to_string(static_cast<int>(k)) + (full ? "full" : "empty") +
           ext;
}

// The wall-clock seconds of one whole run of `argv` with standard output to `out`, or a negative
// number unless it exits with 0. `out` is emptied before the clock starts: truncating the last
// run's trace is not this run's cost.
double run_process(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(fd, 1) < 0) {
            _exit(127);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    const bool ok =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    close(fd);
    return ok ? took.count() : -1;
}

std::string request_path(const fs::path& dir, bench_kind k, bool full) {
    return dir / file_of("r", k, full, ".req");
}

std::string vector_set_path(const fs::path& dir, bench_kind k, bool full) {
    return dir / file_of("v", k, full, ".json");
}

// The text of a file, or "" when it cannot be read.
std::string text_of(const std::string& path) {
    const std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the request and vector set files, and runs the tool once on each full request to learn
// how much it writes.
bool prepare(run_env& e) {
    for (const bool full : {false, true}) {
        for (const bench_kind k : request_kinds) {
            if (!write_request(request_path(e.dir, k, full), k, full ? cases : 0)) {
                return false;
            }
        }
        for (const bench_kind k : acvp_kinds) {
            if (!write_vector_set(vector_set_path(e.dir, k, full), k, full ? cases : 0)) {
                return false;
            }
        }
    }
    for (const bench_kind k : request_kinds) {
        const std::string rsp = e.dir / "out.rsp";
        const std::string trace = e.dir / "trace.log";
        if (run_process({TOOL_PATH, "-f", request_path(e.dir, k, true), rsp}, trace) < 0) {
            return false;
        }
        e.written[k] = {fs::file_size(rsp), fs::file_size(trace)};
    }
    for (const bench_kind k : acvp_kinds) {
        e.vector_sets[k] = text_of(vector_set_path(e.dir, k, true));
        const std::string rsp = e.dir / "out.json";
        if (run_process({TOOL_PATH, "--acvp", vector_set_path(e.dir, k, true), rsp}, "/dev/null") <
            0) {
            return false;
        }
        e.responses[k] = nlohmann::ordered_json::parse(text_of(rsp));
    }
    return true;
}

run_env& env() {
    static run_env* e = [] {
        auto* made = new run_env;
        if (!start_fips_run(made->run)) {
            std::fprintf(stderr, "cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n");
            std::exit(1);
        }
        made->dir = fs::temp_directory_path() / ("tls-kdf-bench-" + std::to_string(getpid()));
        fs::create_directories(made->dir);
        if (!prepare(*made)) {
            std::fprintf(stderr, "cannot prepare the benchmark's files in %s\n", made->dir.c_str());
            std::exit(1);
        }
        return made;
    }();
    return *e;
}

// Whole runs as one benchmark's iterations, timed by run_process.
void time_runs(benchmark::State& state, const std::vector<std::string>& argv,
               const std::string& out) {
    for (auto _ : state) {
        const double seconds = run_process(argv, out);
        if (seconds < 0) {
            state.SkipWithError("the tool failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The library's floor: one test's calls, one context per derivation, everything passed in one
// call.
void BM_library_floor(benchmark::State& state) {
    library_calls calls(env().run, acvp_kinds[static_cast<size_t>(state.range(0))]);
    for (auto _ : state) {
        if (!calls.one_test()) {
            state.SkipWithError("derivation failed");
            break;
        }
    }
}

// The tool on a request file of `cases` cases or none, its trace to a regular file or /dev/null.
void BM_tool_request(benchmark::State& state) {
    const auto kind = request_kinds[static_cast<size_t>(state.range(0))];
    const bool full = state.range(1) != 0;
    const bool to_file = state.range(2) != 0;
    const run_env& e = env();
    const std::vector<std::string> argv = {TOOL_PATH, "-f", request_path(e.dir, kind, full),
                                           e.dir / "out.rsp"};
    time_runs(state, argv, to_file ? (e.dir / "trace.log").string() : "/dev/null");
}

// The tool on an ACVP vector set of `cases` tests or none.
void BM_tool_acvp(benchmark::State& state) {
    const auto kind = acvp_kinds[static_cast<size_t>(state.range(0))];
    const bool full = state.range(1) != 0;
    const run_env& e = env();
    const std::vector<std::string> argv = {TOOL_PATH, "--acvp", vector_set_path(e.dir, kind, full),
                                           e.dir / "out.json"};
    time_runs(state, argv, "/dev/null");
}

// Writes `bytes` to `fd` in the tool's 64 KiB writes; false on a failed write.
bool write_bytes(int fd, std::uintmax_t bytes) {
    static const std::string chunk(1 << 16, 'a');
    for (std::uintmax_t done = 0; done < bytes;) {
        const std::size_t n = std::min<std::uintmax_t>(chunk.size(), bytes - done);
        if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
            return false;
        }
        done += n;
    }
    return true;
}

// The kernel's part of a full request run, with no tool: the trace written to an emptied
// regular file, and the response to a new file that then replaces the last one by rename.
void BM_output_alone(benchmark::State& state) {
    const auto kind = request_kinds[static_cast<size_t>(state.range(0))];
    const run_env& e = env();
    const output_bytes bytes = e.written.at(kind);
    const std::string trace = e.dir / "io-trace.log";
    const std::string rsp = e.dir / "io.rsp";
    const std::string temp = e.dir / ".io.rsp.tmp";
    for (auto _ : state) {
        const int trace_fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto start = std::chrono::steady_clock::now();
        const int rsp_fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool written = trace_fd >= 0 && rsp_fd >= 0 && write_bytes(trace_fd, bytes.trace) &&
                             write_bytes(rsp_fd, bytes.response);
        const bool closed = rsp_fd < 0 || close(rsp_fd) == 0;
        const bool ok = written && closed && std::rename(temp.c_str(), rsp.c_str()) == 0;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (trace_fd >= 0) {
            close(trace_fd);
        }
        if (!ok) {
            state.SkipWithError("cannot write the output files");
            break;
        }
        state.SetIterationTime(took.count());
    }
}

// The JSON library's part of an ACVP run, with no tool: a full vector set parsed, and the
// tool's response to it made (as a copy of its document) and written, as the tool reads a
// request and makes and writes its response.
void BM_json_alone(benchmark::State& state) {
    const auto kind = acvp_kinds[static_cast<size_t>(state.range(0))];
    const std::string& text = env().vector_sets.at(kind);
    const nlohmann::ordered_json& response = env().responses.at(kind);
    for (auto _ : state) {
        const nlohmann::ordered_json request = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(&request);
        const nlohmann::ordered_json made = response;
        const std::string out = made.dump(2);
        benchmark::DoNotOptimize(out.data());
    }
}

// Repeated, and the fastest repetition kept: the machine's other load only ever adds time. The
// repetitions of all benchmarks run in random order (see main), so that a slow spell of a shared
// machine falls on the floor and the tool alike.
BENCHMARK(BM_library_floor)
    ->DenseRange(0, acvp_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseRealTime();
BENCHMARK(BM_output_alone)
    ->DenseRange(0, request_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseManualTime();
BENCHMARK(BM_json_alone)
    ->DenseRange(0, acvp_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseRealTime();
BENCHMARK(BM_tool_request)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->MinTime(1.0)
    ->Repetitions(repetitions)
    ->UseManualTime();
BENCHMARK(BM_tool_acvp)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->MinTime(1.0)
    ->Repetitions(repetitions)
    ->UseManualTime();

// Keeps, by name, the real time per iteration of each benchmark's fastest repetition, in seconds.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) {
                continue;
            }
            const std::string name = r.benchmark_name();
            const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            const auto [it, fresh] = seconds.emplace(name.substr(0, name.find("/min_time:")), t);
            if (!fresh && t < it->second) {
                it->second = t;
            }
        }
    }
    std::map<std::string, double> seconds;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Start-up of the tool on an empty request file and of the minimal program, run alternately so
// that drift of the machine falls on both alike. Medians in seconds; false if a run failed.
bool measure_startup(double& tool, double& floor) {
    const run_env& e = env();
    const std::string empty = (e.dir / "empty.req").string();
    std::FILE* f = std::fopen(empty.c_str(), "w");
    if (f == nullptr || std::fclose(f) != 0) {
        return false;
    }
    const std::vector<std::string> tool_argv = {TOOL_PATH, "-f", empty, e.dir / "empty.rsp"};
    const std::vector<std::string> floor_argv = {STARTUP_FLOOR_PATH};
    const std::string trace = "/dev/null";
    std::vector<double> t_tool;
    std::vector<double> t_floor;
    for (int i = 0; i < startup_pairs; ++i) {
        for (const bool is_tool : {i % 2 == 0, i % 2 != 0}) {
            const double took = run_process(is_tool ? tool_argv : floor_argv, trace);
            if (took < 0) {
                return false;
            }
            (is_tool ? t_tool : t_floor).push_back(took);
        }
    }
    tool = median(t_tool);
    floor = median(t_floor);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise; a later flag wins.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int args_count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&args_count, args.data());
    benchmark::AddCustomContext("cases per request file and tests per vector set",
                                std::to_string(cases));
    env();
    collecting_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double startup_tool = 0;
    double startup_floor = 0;
    const bool started = measure_startup(startup_tool, startup_floor);
    fs::remove_all(env().dir);

    // Microseconds per iteration of a benchmark; NaN for one that did not run (a filter).
    const auto us = [&](const std::string& name) {
        const auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? std::nan("") : it->second * 1e6;
    };
    // The difference of a full ("/1") and an empty ("/0") run, per case.
    const auto per_case = [&](const std::string& runs, const std::string& rest) {
        std::string full = runs;
        std::string empty = runs;
        full.append("/1").append(rest);
        empty.append("/0").append(rest);
        return (us(full) - us(empty)) / cases;
    };
    // Time moves with the host's speed: these rows are shown, and the instruction rows
    // (instruction_bench) carry the targets.
    bool measured = true;
    auto row = [&](const char* what, double floor_us, double tool_us) {
        const double ratio = tool_us / floor_us;
        if (std::isnan(ratio)) {
            measured = false;
            std::printf("%-48s %12s\n", what, "not measured");
            return;
        }
        std::printf("%-48s %12.2f %12.2f %8.3f\n", what, floor_us, tool_us, ratio);
    };
    std::printf("\n%-48s %12s %12s %8s\n", "per case or test (us)", "floor", "tool", "ratio");
    for (const bench_kind k : request_kinds) {
        const std::string n = std::to_string(static_cast<int>(k));
        const std::string name = std::string("request ") + kind_name(k);
        const double lib = us("BM_library_floor/" + n);
        // No tool at all: the floor plus writing what the tool writes for a case.
        const double no_tool = lib + us("BM_output_alone/" + n) / cases;
        row((name + ": PRF + output, no tool").c_str(), lib, no_tool);
        const double to_file = per_case("BM_tool_request/" + n, "/1");
        row((name + ", trace to file").c_str(), no_tool, to_file);
        row((name + ", trace to file, over PRF").c_str(), lib, to_file);
        row((name + ", trace to null, over PRF").c_str(), lib,
            per_case("BM_tool_request/" + n, "/0"));
    }
    for (const bench_kind k : acvp_kinds) {
        const std::string n = std::to_string(static_cast<int>(k));
        const std::string name = std::string("ACVP ") + kind_name(k);
        const double lib = us("BM_library_floor/" + n);
        // No tool at all: the floor plus the JSON library's reading and writing of a test.
        const double no_tool = lib + us("BM_json_alone/" + n) / cases;
        row((name + (is_tls13(k) ? ": schedule" : ": PRF") + " + JSON, no tool").c_str(), lib,
            no_tool);
        const double tool = per_case("BM_tool_acvp/" + n, "");
        row(name.c_str(), no_tool, tool);
        row((name + (is_tls13(k) ? ", over schedule" : ", over PRF")).c_str(), lib, tool);
    }
    if (!started) {
        std::printf("start-up: a run failed\n");
        return 1;
    }
    const std::string startup_head =
        "start-up, median of " + std::to_string(startup_pairs) + " (ms)";
    std::printf("\n%-48s %12s %12s %8s\n", startup_head.c_str(), "floor", "tool", "ratio");
    row("FIPS mode, the KDFs, empty request", startup_floor * 1e3, startup_tool * 1e3);
    return measured ? 0 : 1;
}

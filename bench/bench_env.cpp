/*
 * Prepares one temporary directory of inputs, runs the tool on them as child processes, and
 * reduces the measured times to table rows. The first call of env() enters FIPS mode, then has
 * prepare() write the files and run the tool on the full ones; later calls return the same object.
 * During the benchmarks, time_runs() hands the seconds from run_process() to the benchmark library
 * as manual time. collecting_reporter stores them by name, so us() and per_case() have figures
 * once the benchmarks have been reported. A figure that is absent travels as NaN until print_row()
 * turns it into "not measured".
 */
#include "bench_env.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The kind goes in as its enum number, so stem "r", a kind of value 1, full and ".req" give
// "r1full.req".
std::string file_of(const char* stem, bench_kind k, bool full, const char* ext) {
    return std::string(stem) + std::to_string(static_cast<int>(k)) + (full ? "full" : "empty") +
           ext;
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
            // The file of zero cases is the baseline that per_case() subtracts to remove start-up.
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
    for (const bool object : {false, true}) {
        if (!write_carried_vector_set(carried_path(e.dir, object), object, carried_members)) {
            return false;
        }
    }
    // Each kind writes to the same two paths, so the sizes must be taken before the next run
    // replaces the files.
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
        // Parse copies the strings it keeps, so the temporary text may go at the end of the
        // statement. An empty response counts as a parse error.
        if (e.responses[k].Parse(text_of(rsp).c_str()).HasParseError()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The wall-clock seconds of one whole run of `argv` with standard output to `out`, or a negative
// number unless it exits with 0. `out` is emptied before the clock starts: truncating the last
// run's trace is not this run's cost.
double run_process(const std::vector<std::string>& argv, const std::string& out) {
    // The pointers borrow from `argv`, which outlives the child's exec; the closing null is what
    // execv needs to find the end.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // Close-on-exec drops this descriptor in the tool, while the copy dup2 makes on descriptor 1
    // stays open.
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    // The time covers fork, exec, the run itself and the wait for its end.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(fd, 1) < 0) {
            _exit(127);
        }
        // No PATH search is made, so argv[0] must be a path. execv returns only on failure; _exit
        // then ends the child without flushing stdio buffers copied from the parent, and 127 makes
        // the parent report failure.
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // The order matters: after a failed fork, waitpid on -1 would wait for any child, and `status`
    // means something only once waitpid has returned this child. Death by a signal fails
    // WIFEXITED.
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

std::string carried_path(const std::filesystem::path& dir, bool object) {
    return dir / (object ? "carried-object.json" : "carried-array.json");
}

run_env& env() {
    // A failure here ends the process, so callers get a ready environment and need no check. The
    // object is not deleted, which keeps references to it valid until exit.
    static run_env* e = [] {
        auto* made = new run_env;
        if (!start_fips_run(made->run)) {
            std::fprintf(stderr, "cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n");
            std::exit(1);
        }
        // The process id keeps the files of simultaneous runs apart. `dir` must be set before
        // prepare(), which builds its paths from it.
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

void time_runs(benchmark::State& state, const std::vector<std::string>& argv,
               const std::string& out) {
    for (auto _ : state) {
        const double seconds = run_process(argv, out);
        if (seconds < 0) {
            state.SkipWithError("the tool failed");
            break;
        }
        // This counts only for benchmarks registered with UseManualTime.
        state.SetIterationTime(seconds);
    }
}

void collecting_reporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
        // Aggregates such as the mean are not repetitions, and zero iterations would divide by
        // zero below.
        if (r.run_type != Run::RT_Iteration || r.iterations == 0) {
            continue;
        }
        const std::string name = r.benchmark_name();
        const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
        // The name is cut before its settings, so "BM_tool_acvp/0/1/min_time:..." is kept as
        // "BM_tool_acvp/0/1", the form the row printers ask for. emplace leaves an existing entry
        // alone; repetitions of 5, 4 and 6 seconds end as 4.
        const auto [it, fresh] = seconds_.emplace(name.substr(0, name.find("/min_time:")), t);
        if (!fresh && t < it->second) {
            it->second = t;
        }
    }
}

double collecting_reporter::us(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? std::nan("") : it->second * 1e6;
}

double collecting_reporter::per_case(const std::string& runs, const std::string& rest) const {
    std::string full = runs;
    std::string empty = runs;
    full.append("/1").append(rest);
    empty.append("/0").append(rest);
    // Start-up is in both runs and cancels out: 210,000 us full and 10,000 us empty give 200,000 /
    // 20,000 = 10 us per case. If either is NaN, so is the result.
    return (us(full) - us(empty)) / cases;
}

bool print_row(const std::string& what, double floor_us, double tool_us) {
    const double ratio = tool_us / floor_us;
    // A NaN on either side reaches the ratio, so one test covers both.
    if (std::isnan(ratio)) {
        std::printf("%-48s %12s\n", what.c_str(), "not measured");
        return false;
    }
    std::printf("%-48s %12.2f %12.2f %8.3f\n", what.c_str(), floor_us, tool_us, ratio);
    return true;
}

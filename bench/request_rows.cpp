// Request files: whole runs of the tool on 20,000 cases and on none, beside the library's two
// TLS1-PRF calls of a case plus the kernel writing what the tool writes for it.
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "bench_env.h"

namespace {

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
// regular file, and the response to a new file, flushed, that then replaces the last one by
// rename.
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
        // Flushed before it takes its name, and its folder after, as a published file must be.
        const bool synced = written && fsync(rsp_fd) == 0;
        const bool closed = rsp_fd < 0 || close(rsp_fd) == 0;
        bool ok = synced && closed && std::rename(temp.c_str(), rsp.c_str()) == 0;
        if (const int dir_fd = open(e.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            dir_fd >= 0) {
            ok = fsync(dir_fd) == 0 && ok;
            close(dir_fd);
        }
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

BENCHMARK(BM_output_alone)
    ->DenseRange(0, request_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseManualTime();
BENCHMARK(BM_tool_request)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->MinTime(1.0)
    ->Repetitions(repetitions)
    ->UseManualTime();

} // namespace

bool print_request_rows(const collecting_reporter& r) {
    bool measured = true;
    for (const bench_kind k : request_kinds) {
        const std::string n = std::to_string(static_cast<int>(k));
        const std::string name = std::string("request ") + kind_name(k);
        const double lib = r.us("BM_library_floor/" + n);
        // No tool at all: the floor plus writing what the tool writes for a case.
        const double no_tool = lib + r.us("BM_output_alone/" + n) / cases;
        const double to_file = r.per_case("BM_tool_request/" + n, "/1");
        measured = print_row(name + ": PRF + output, no tool", lib, no_tool) && measured;
        measured = print_row(name + ", trace to file", no_tool, to_file) && measured;
        measured = print_row(name + ", trace to file, over PRF", lib, to_file) && measured;
        measured = print_row(name + ", trace to null, over PRF", lib,
                             r.per_case("BM_tool_request/" + n, "/0")) &&
                   measured;
    }
    return measured;
}

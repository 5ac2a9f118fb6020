// A request list of many small files: the tool, which flushes every response to disk before it
// takes its name (and its folder after), beside the same files written and renamed without a
// flush. The difference is the kernel's and the disk's, which counted instructions do not see:
// a timing row, without a target.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench_env.h"

namespace {

constexpr int list_files = 200;

// "PREFIXN.rsp"-like names. (GCC 12 warns falsely on "f" + std::to_string(i) at -O3.)
std::string file_name(const char* prefix, int i, const char* suffix) {
    std::string name = prefix;
    name += std::to_string(i);
    name += suffix;
    return name;
}

// The list and its request files of one case each, made once; the bytes of one response.
struct list_env {
    std::filesystem::path list;
    std::filesystem::path rsp;
    std::uintmax_t response_bytes = 0;
};

const list_env& lists() {
    static const list_env made = [] {
        list_env l;
        const std::filesystem::path top = env().dir / "list";
        std::filesystem::create_directories(top / "req");
        std::filesystem::create_directories(top / "rsp");
        l.list = top / "list.txt";
        l.rsp = top / "rsp";
        std::string names;
        for (int i = 0; i < list_files; ++i) {
            const std::string req = (top / "req" / file_name("f", i, ".req")).string();
            write_request(req, bench_kind::sha256, 1);
            names += req + "\n";
        }
        if (std::FILE* f = std::fopen(l.list.c_str(), "w")) {
            std::fputs(names.c_str(), f);
            std::fclose(f);
        }
        if (run_process({TOOL_PATH, "-d", l.list.string()}, "/dev/null") >= 0) {
            l.response_bytes = std::filesystem::file_size(l.rsp / "f0.rsp");
        }
        return l;
    }();
    return made;
}

void BM_tool_list(benchmark::State& state) {
    time_runs(state, {TOOL_PATH, "-d", lists().list.string()}, "/dev/null");
}

// Each response written to a new file and renamed over the last one, without a flush.
void BM_list_output_alone(benchmark::State& state) {
    const list_env& l = lists();
    const std::string chunk(l.response_bytes, 'a');
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = l.response_bytes > 0;
        for (int i = 0; ok && i < list_files; ++i) {
            const std::string rsp = (l.rsp / file_name("f", i, ".rsp")).string();
            const std::string temp = (l.rsp / file_name(".f", i, ".rsp.tmp")).string();
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ok = fd >= 0 &&
                 write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
            ok = fd >= 0 && close(fd) == 0 && ok && std::rename(temp.c_str(), rsp.c_str()) == 0;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("cannot write the output files");
            break;
        }
        state.SetIterationTime(took.count());
    }
}

BENCHMARK(BM_list_output_alone)->MinTime(0.5)->Repetitions(repetitions)->UseManualTime();
BENCHMARK(BM_tool_list)->MinTime(1.0)->Repetitions(repetitions)->UseManualTime();

} // namespace

bool print_list_row(const collecting_reporter& r) {
    return print_row(file_name("request list of ", list_files, " files, per file, flushed"),
                     r.us("BM_list_output_alone") / list_files, r.us("BM_tool_list") / list_files);
}

// Per-case cost of the tool beside the crypto library's own floor: the two TLS1-PRF derivations
// of one CAVS-sized case, fetched once. Prints one table with the ratio for each PRF kind.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/fips_mode.h"
#include "request_gen.h"
#include "vectors/request_file.h"
#include "crypto/tls_prf.h"

namespace fs = std::filesystem;

namespace {

constexpr long tool_cases = 20000;
constexpr std::array kinds = {bench_kind::md5_sha1, bench_kind::sha256, bench_kind::sha384};

struct run_env {
    fips_run run;
    fs::path dir;
};

run_env& env() {
    static run_env* e = [] {
        auto* made = new run_env;
        if (!start_fips_run(made->run)) {
            std::fprintf(stderr, "cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n");
            std::exit(1);
        }
        made->dir = fs::temp_directory_path() / ("tls-kdf-bench-" + std::to_string(getpid()));
        fs::create_directories(made->dir);
        for (const bench_kind k : kinds) {
            const std::string n = std::to_string(static_cast<int>(k));
            if (!write_request((made->dir / ("full" + n + ".req")).string(), k, tool_cases) ||
                !write_request((made->dir / ("empty" + n + ".req")).string(), k, 0)) {
                std::exit(1);
            }
        }
        return made;
    }();
    return *e;
}

// The library's floor: one context per derivation, everything passed in one call.
bool floor_prf(EVP_KDF* kdf, const char* digest, const unsigned char* secret, size_t secret_len,
               const char* label, const unsigned char* s1, const unsigned char* s2,
               unsigned char* out, size_t out_len) {
    const kdf_ctx_ptr ctx(EVP_KDF_CTX_new(kdf));
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<unsigned char*>(secret),
                                          secret_len),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<char*>(label), 13),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<unsigned char*>(s1), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<unsigned char*>(s2), 32),
        OSSL_PARAM_construct_end(),
    };
    return ctx && EVP_KDF_derive(ctx.get(), out, out_len, params) > 0;
}

void BM_library_floor(benchmark::State& state) {
    const auto kind = kinds[static_cast<size_t>(state.range(0))];
    run_env& e = env();
    EVP_KDF* kdf = kind == bench_kind::md5_sha1 ? e.run.prf.md5_sha1.get() : e.run.prf.fips.get();
    const char* digest = kind == bench_kind::md5_sha1 ? "MD5-SHA1"
                         : kind == bench_kind::sha256 ? "SHA256"
                                                      : "SHA384";
    unsigned char pms[48] = {1};
    unsigned char r[4][32] = {{2}, {3}, {4}, {5}};
    unsigned char master[48];
    unsigned char key_block[128];
    for (auto _ : state) {
        if (!floor_prf(kdf, digest, pms, 48, "master secret", r[0], r[1], master, 48) ||
            !floor_prf(kdf, digest, master, 48, "key expansion", r[2], r[3], key_block,
                       static_cast<size_t>(key_block_bytes(kind)))) {
            state.SkipWithError("derivation failed");
            break;
        }
        benchmark::DoNotOptimize(key_block);
    }
}

// proc_file on a request of `tool_cases` cases, or on the same request without cases.
void BM_tool_file(benchmark::State& state) {
    const auto kind = static_cast<int>(state.range(0));
    const bool full = state.range(1) != 0;
    run_env& e = env();
    const std::string req = (e.dir / ((full ? "full" : "empty") + std::to_string(kind) + ".req"));
    const std::string rsp = (e.dir / "out.rsp");
    for (auto _ : state) {
        if (proc_file(e.run.prf, req.c_str(), rsp.c_str()) != 0) {
            state.SkipWithError("proc_file failed");
            break;
        }
    }
}

// A whole run of the tool that enters FIPS mode, fetches the PRFs and stops at its command line.
void BM_process_startup(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(TOOL_PATH, TOOL_PATH, "-x", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the tool did not start");
            break;
        }
    }
}

// Repeated, and the fastest repetition kept: the machine's other load only ever adds time.
BENCHMARK(BM_library_floor)->DenseRange(0, 2)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_tool_file)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_process_startup)->MinTime(1.0)->Repetitions(5)->UseRealTime();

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

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("tool cases per file", std::to_string(tool_cases));
    env();
    // The trace goes where a user's would when it is not wanted; the table to the real output.
    const int table_fd = dup(1);
    if (table_fd < 0 || std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }

    collecting_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(env().dir);

    std::FILE* out = fdopen(table_fd, "w");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "\n%-10s %14s %14s %8s\n", "PRF", "library (us)", "tool (us)", "ratio");
    bool within = true;
    for (const bench_kind k : kinds) {
        const int n = static_cast<int>(k);
        const double lib = reporter.seconds["BM_library_floor/" + std::to_string(n)] * 1e6;
        const double full = reporter.seconds["BM_tool_file/" + std::to_string(n) + "/1"];
        const double empty = reporter.seconds["BM_tool_file/" + std::to_string(n) + "/0"];
        const double tool = (full - empty) / tool_cases * 1e6;
        const double ratio = tool / lib;
        within = within && ratio <= 1.25;
        std::fprintf(out, "%-10s %14.2f %14.2f %8.3f\n", kind_name(k), lib, tool, ratio);
    }
    std::fprintf(out, "process start-up (FIPS provider load and self-tests included): %.2f ms\n",
                 reporter.seconds["BM_process_startup"] * 1e3);
    std::fprintf(out, "target ratio <= 1.25: %s\n", within ? "met" : "NOT met");
    std::fclose(out);
    return within ? 0 : 1;
}

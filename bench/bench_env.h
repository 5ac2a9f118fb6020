// What the timing benchmarks share: the files they run the tool on, whole runs of it timed, the
// fastest repetition of each benchmark, and the table's rows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "crypto/fips_mode.h"
#include "request_gen.h"

inline constexpr long cases = 20000;
inline constexpr std::array request_kinds = {bench_kind::md5_sha1, bench_kind::sha256,
                                             bench_kind::sha384};
inline constexpr std::array acvp_kinds = {bench_kind::md5_sha1,     bench_kind::sha256,
                                          bench_kind::sha384,       bench_kind::sha512,
                                          bench_kind::tls13_sha256, bench_kind::tls13_sha384};
// The same work runs at one of two speeds from one run to the next on a shared machine; this
// many interleaved repetitions find each row's fastest.
inline constexpr int repetitions = 15;

// What a request run writes: its response and its trace, in bytes.
struct output_bytes {
    std::uintmax_t response = 0;
    std::uintmax_t trace = 0;
};

struct run_env {
    fips_run run;
    std::filesystem::path dir;
    std::map<bench_kind, output_bytes> written;          // by the tool on each full request
    std::map<bench_kind, std::string> vector_sets;       // the full vector sets' text
    std::map<bench_kind, rapidjson::Document> responses; // the tool's answers to them
};

// Made once: FIPS mode, and the request files and vector sets of `cases` and of none.
run_env& env();

std::string request_path(const std::filesystem::path& dir, bench_kind k, bool full);
std::string vector_set_path(const std::filesystem::path& dir, bench_kind k, bool full);
// A vector set beside one carried object of carried_members keys, or one array of as many
// numbers.
std::string carried_path(const std::filesystem::path& dir, bool object);

// The wall-clock seconds of one whole run of `argv` with standard output to `out`, or a negative
// number unless it exits with 0.
double run_process(const std::vector<std::string>& argv, const std::string& out);

// Whole runs as one benchmark's iterations, timed by run_process.
void time_runs(benchmark::State& state, const std::vector<std::string>& argv,
               const std::string& out);

// Keeps, by name, the real time per iteration of each benchmark's fastest repetition, in seconds.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Microseconds per iteration of a benchmark; NaN for one that did not run (a filter).
    double us(const std::string& name) const;
    // The difference of a full ("/1") and an empty ("/0") run, per case.
    double per_case(const std::string& runs, const std::string& rest) const;

private:
    std::map<std::string, double> seconds_;
};

// One row of the table, its ratio beside it; false when it was not measured.
bool print_row(const std::string& what, double floor_us, double tool_us);

// The rows of each family; false when one was not measured.
bool print_request_rows(const collecting_reporter& r);
bool print_list_row(const collecting_reporter& r);
bool print_acvp_rows(const collecting_reporter& r);
bool print_startup_row();

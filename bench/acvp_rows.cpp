// ACVP vector sets: whole runs of the tool on 20,000 tests and on none, beside the library's
// calls of a test plus the JSON library reading the vector set and writing the response.
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include "bench_env.h"
#include "library_calls.h"

namespace {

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

// The tool on an ACVP vector set of `cases` tests or none.
void BM_tool_acvp(benchmark::State& state) {
    const auto kind = acvp_kinds[static_cast<size_t>(state.range(0))];
    const bool full = state.range(1) != 0;
    const run_env& e = env();
    const std::vector<std::string> argv = {TOOL_PATH, "--acvp", vector_set_path(e.dir, kind, full),
                                           e.dir / "out.json"};
    time_runs(state, argv, "/dev/null");
}

// The JSON library's part of an ACVP run, with no tool: a full vector set read with numbers as
// their text, and the tool's response to it (a document made beforehand) written with an
// indent of 2, as the tool reads a request and writes its response.
void BM_json_alone(benchmark::State& state) {
    const auto kind = acvp_kinds[static_cast<size_t>(state.range(0))];
    const std::string& text = env().vector_sets.at(kind);
    const rapidjson::Document& response = env().responses.at(kind);
    for (auto _ : state) {
        rapidjson::Reader reader;
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::StringStream in(text.c_str());
        benchmark::DoNotOptimize(reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(in, handler));
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        response.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
}

// The tool on a vector set beside a carried array of numbers or a carried object of as many keys.
void BM_tool_carried(benchmark::State& state) {
    const run_env& e = env();
    time_runs(state,
              {TOOL_PATH, "--acvp", carried_path(e.dir, state.range(0) != 0), e.dir / "out.json"},
              "/dev/null");
}

// Repeated, and the fastest repetition kept: the machine's other load only ever adds time. The
// repetitions of all benchmarks run in random order (see main), so that a slow spell of a shared
// machine falls on the floor and the tool alike.
BENCHMARK(BM_library_floor)
    ->DenseRange(0, acvp_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseRealTime();
BENCHMARK(BM_json_alone)
    ->DenseRange(0, acvp_kinds.size() - 1)
    ->MinTime(0.5)
    ->Repetitions(repetitions)
    ->UseRealTime();
BENCHMARK(BM_tool_carried)
    ->DenseRange(0, 1)
    ->MinTime(1.0)
    ->Repetitions(repetitions)
    ->UseManualTime();
BENCHMARK(BM_tool_acvp)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->MinTime(1.0)
    ->Repetitions(repetitions)
    ->UseManualTime();

} // namespace

bool print_acvp_rows(const collecting_reporter& r) {
    bool measured = true;
    for (const bench_kind k : acvp_kinds) {
        const std::string n = std::to_string(static_cast<int>(k));
        const std::string name = std::string("ACVP ") + kind_name(k);
        const double lib = r.us("BM_library_floor/" + n);
        // No tool at all: the floor plus the JSON library's reading and writing of a test.
        const double no_tool = lib + r.us("BM_json_alone/" + n) / cases;
        const double tool = r.per_case("BM_tool_acvp/" + n, "");
        measured = print_row(name + (is_tls13(k) ? ": schedule" : ": PRF") + " + JSON, no tool",
                             lib, no_tool) &&
                   measured;
        measured = print_row(name, no_tool, tool) && measured;
        measured = print_row(name + (is_tls13(k) ? ", over schedule" : ", over PRF"), lib, tool) &&
                   measured;
    }
    // Whole runs, start-up included in both.
    measured = print_row("ACVP, carried array of numbers / object of keys (whole run)",
                         r.us("BM_tool_carried/0"), r.us("BM_tool_carried/1")) &&
               measured;
    return measured;
}

// The tool's time beside what no tool can avoid: per case of a request file (request_rows.cpp),
// per file of a request list (list_rows.cpp),
// per ACVP test (acvp_rows.cpp), and the whole-process start-up (startup_row.cpp). Prints one
// table of times with every ratio, and the ratio over the library alone; the targets are on the
// instruction rows (instruction_bench.cpp), which the host's speed does not move.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench_env.h"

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
    std::printf("\n%-48s %12s %12s %8s\n", "per case or test (us)", "floor", "tool", "ratio");
    bool measured = print_request_rows(reporter);
    measured = print_list_row(reporter) && measured;
    measured = print_acvp_rows(reporter) && measured;
    measured = print_startup_row() && measured;
    std::filesystem::remove_all(env().dir);
    return measured ? 0 : 1;
}

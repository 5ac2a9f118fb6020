// Start-up: the tool on an empty request beside a minimal program that enters FIPS mode and
// fetches the same KDFs (startup_floor.cpp), run alternately.
#include <algorithm>
#include <cstdio>

#include "bench_env.h"

namespace {

constexpr int startup_pairs = 300;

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

bool print_startup_row() {
    double tool = 0;
    double floor = 0;
    if (!measure_startup(tool, floor)) {
        std::printf("start-up: a run failed\n");
        return false;
    }
    const std::string head = "start-up, median of " + std::to_string(startup_pairs) + " (ms)";
    std::printf("\n%-48s %12s %12s %8s\n", head.c_str(), "floor", "tool", "ratio");
    return print_row("FIPS mode, the KDFs, empty request", floor * 1e3, tool * 1e3);
}

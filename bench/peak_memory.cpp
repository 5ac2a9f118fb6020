// Peak resident memory of the tool on request files of about 1 MB and 100 MB: one pass with
// bounded memory means the two peaks differ by less than 1 MB. And on an ACVP vector set of
// 300,000 tests in NIST's layout (about 170 MB): at most 1.5 times the file's size. And
// --explain of a TLS 1.3 set of 100,000 tests: at most 1.5 times the peak of --acvp of it.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "request_gen.h"

namespace fs = std::filesystem;

namespace {

// A case of this generator takes about 473 bytes.
constexpr long case_bytes = 473;

// The ACVP row: tests, and the most peak memory may be beside the file's size.
constexpr long acvp_tests = 300000;
constexpr double acvp_target = 1.5;
// The explain row: tests of its TLS 1.3 set, and the most its peak may be beside --acvp's.
constexpr long explain_tests = 100000;
constexpr double explain_target = 1.5;

// Peak resident set of one run of the tool, in KiB; -1 when it did not succeed.
long peak_kib(const char* mode, const std::string& req, const std::string& rsp) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) {
            _exit(127);
        }
        execl(TOOL_PATH, TOOL_PATH, mode, req.c_str(), rsp.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("tls-kdf-peak-" + std::to_string(getpid()));
    fs::create_directories(dir);
    long peaks[2] = {};
    const long sizes_mb[2] = {1, 100};
    for (int i = 0; i < 2; ++i) {
        const std::string req = (dir / "r.req").string();
        const long cases = sizes_mb[i] * 1000 * 1000 / case_bytes;
        if (!write_request(req, bench_kind::sha256, cases)) {
            std::fprintf(stderr, "cannot write %s\n", req.c_str());
            return 1;
        }
        peaks[i] = peak_kib("-f", req, (dir / "r.rsp").string());
        std::printf("request of %5.1f MB (%7ld cases): peak resident memory %ld KiB\n",
                    static_cast<double>(fs::file_size(req)) / 1e6, cases, peaks[i]);
    }
    const std::string set = (dir / "prompt.json").string();
    if (!write_nist_vector_set(set, acvp_tests)) {
        std::fprintf(stderr, "cannot write %s\n", set.c_str());
        return 1;
    }
    const double set_kib = static_cast<double>(fs::file_size(set)) / 1024;
    const long acvp_peak = peak_kib("--acvp", set, (dir / "response.json").string());
    // --explain of a TLS 1.3 set and the module's right response, beside --acvp of the set.
    const std::string tls13 = (dir / "tls13.json").string();
    const std::string answered = (dir / "tls13-response.json").string();
    std::FILE* f = std::fopen(tls13.c_str(), "w");
    if (f == nullptr || !write_tls13_vector_set(f, bench_kind::tls13_sha256, explain_tests)) {
        std::fprintf(stderr, "cannot write %s\n", tls13.c_str());
        return 1;
    }
    const long answer_peak = peak_kib("--acvp", tls13, answered);
    const long explain_peak = peak_kib("--explain", tls13, answered);
    fs::remove_all(dir);
    if (peaks[0] < 0 || peaks[1] < 0 || acvp_peak < 0 || answer_peak < 0 || explain_peak < 0) {
        std::fprintf(stderr, "the tool failed; is the FIPS environment set?\n");
        return 1;
    }
    const long diff = peaks[1] - peaks[0];
    std::printf("difference: %ld KiB (%s 1 MB)\n", diff, diff < 1024 ? "under" : "NOT under");
    const double ratio = static_cast<double>(acvp_peak) / set_kib;
    std::printf("vector set of %5.1f MB (%ld tests): peak resident memory %ld KiB, %.2f x its size "
                "(target %.2f)%s\n",
                set_kib * 1024 / 1e6, acvp_tests, acvp_peak, ratio, acvp_target,
                ratio <= acvp_target ? "" : "  missed");
    const double explain_ratio =
        static_cast<double>(explain_peak) / static_cast<double>(answer_peak);
    std::printf("--explain of a TLS 1.3 set of %ld tests: peak resident memory %ld KiB, %.2f x "
                "that of --acvp (%ld KiB; target %.2f)%s\n",
                explain_tests, explain_peak, explain_ratio, answer_peak, explain_target,
                explain_ratio <= explain_target ? "" : "  missed");
    return diff < 1024 && ratio <= acvp_target && explain_ratio <= explain_target ? 0 : 1;
}

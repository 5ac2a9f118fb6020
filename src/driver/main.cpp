// tls-kdf-vectors: computes TLS master secrets and key blocks for request files, in FIPS mode.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include "acvp/acvp_run.h"
#include "acvpjson/acvp_json.h"
#include "checks/acvp_check.h"
#include "checks/audit.h"
#include "checks/explain.h"
#include "checks/known_answers.h"
#include "checks/preflight.h"
#include "crypto/error_dump.h"
#include "crypto/fips_mode.h"
#include "driver/command_line.h"
#include "generation/draw_domain.h"
#include "output/response_file.h"
#include "textutil/file_ptr.h"
#include "textutil/line_buffer.h"
#include "vectors/request_file.h"
#include "vectors/tls_key_derivation.h"

namespace {

constexpr int status_usage = 2;
constexpr int status_list_unreadable = 255;

constexpr char help_tail[] =
    "\n"
    "Without RESPONSE, the response path is the request path with its first directory named\n"
    "req renamed rsp and the file name's .req ending made .rsp (prereq/req/x.req gives\n"
    "prereq/rsp/x.rsp); the response directory must exist. A response appears only whole: it\n"
    "is written to a temporary file beside it and renamed into place. An interrupted run, or\n"
    "one that cannot read or write, leaves no new file and an existing response keeps its\n"
    "bytes; a request that breaks its format gets its response up to the failure.\n"
    "\n"
    "Exit status: 0 every request file was processed (and matched its answers); 1 a request\n"
    "file failed, an ACVP file was refused, answers differ from the expected ones (or, for\n"
    "--explain, from the reference's), a known-answer set cannot be checked (or is half a set,\n"
    "holds no test, or its folder cannot be read), a pre-flight test failed or its registration\n"
    "was refused, a verdict or report cannot be written, standard output cannot be written,\n"
    "memory ran out, or FIPS mode could not be entered with the module under test; 2 invalid\n"
    "command line; 255 the request list cannot be read.\n"
    "\n"
    "Manual: man tls-kdf-vectors (in a source tree: man -l doc/tls-kdf-vectors.1).\n"
    "Guides, a page a task: README.md and doc/*.md in share/doc/tls-kdf-vectors under the\n"
    "tool's prefix (in a source tree: README.md and doc/).\n";

void report_failure(const char* path) {
    std::printf(">>> Processing failed for: %s <<<\n", path);
}

// Processes every request file named in the list, stopping at the first that fails.
int run_list(const tls_prf_set& prf, const char* list_path) {
    const file_ptr list(std::fopen(list_path, "r"));
    if (!list) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    // Lines are read whole, so a long path is never cut into two.
    line_buffer path;
    while (getline(&path.data, &path.capacity, list.get()) != -1) {
        path.data[std::strcspn(path.data, "\r\n")] = '\0';
        if (proc_file(prf, path.data, nullptr, {.list = list_path}) != 0) {
            report_failure(path.data);
            return 1;
        }
    }
    if (std::ferror(list.get()) != 0) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    return 0;
}

// The request's cases compared with known answers, read and checked whole first; the response
// is written either way.
int run_single_expected(const tls_prf_set& prf, const command_line& cmd) {
    if (names_same_file(cmd.first, cmd.expected)) {
        std::fprintf(stderr, "Request and expected results are the same file: %s\n", cmd.expected);
        return 1;
    }
    case_answers theirs;
    if (!read_answer_file({cmd.expected}, theirs)) {
        return 1;
    }
    case_comparison comparison(theirs);
    const int result = proc_file(prf, cmd.first, cmd.second, {stdout, &comparison, cmd.expected});
    if (result != 0) {
        report_failure(cmd.first);
    }
    if (result < 0) {
        return 1; // nothing was read, or nothing written
    }
    // The tool's answers compared, and how many of them came from outside the module.
    const pass_count count = report_comparison(comparison, stdout, cases_answered_outside(prf));
    print_pass_count(stdout, count);
    print_outside_count(stdout, count);
    return result == 0 && count.failed == 0 ? 0 : 1;
}

int run_single(const tls_prf_set& prf, const command_line& cmd) {
    if (cmd.expected != nullptr) {
        return run_single_expected(prf, cmd);
    }
    if (proc_file(prf, cmd.first, cmd.second) != 0) {
        report_failure(cmd.first);
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    // The command line is read whole before any module is loaded: a fault of its own is never
    // reported as the module's.
    command_line cmd;
    if (const std::string fault = read_command_line(argc, argv, cmd); !fault.empty()) {
        // The request-file modes print it on standard output, with their trace, as scripts that
        // run them read it; the other modes on standard error, away from a response or verdict.
        const bool request_files = cmd.mode == run_mode::list || cmd.mode == run_mode::single;
        std::fprintf(request_files ? stdout : stderr, "%s\n", fault.c_str());
        return status_usage;
    }
    // Help and version need no FIPS provider; everything else enters FIPS mode first.
    if (cmd.mode == run_mode::help) {
        print_help(stdout, help_tail);
        return 0;
    }
    if (cmd.mode == run_mode::version) {
        std::printf("tls-kdf-vectors %s\n%s\n", TLS_KDF_VERSION, OpenSSL_version(OPENSSL_VERSION));
        return 0;
    }
    // Explaining takes nothing from the module either: the reference answers the prompt.
    if (cmd.mode == run_mode::explain) {
        return run_explain({cmd.first, cmd.second, cmd.third, cmd.show_expected, cmd.verdict});
    }
    // Generated sets take nothing from the module: they need none.
    if (cmd.mode == run_mode::generate) {
        return run_generate(cmd.first, cmd.second,
                            {cmd.seed, cmd.domain.value_or(draw_domain::nist)});
    }
    // A response named like an option is written and named as ./NAME, which no command reads as
    // one.
    std::string dotted;
    if (cmd.mode == run_mode::single && cmd.second != nullptr && cmd.second[0] == '-') {
        dotted = std::string("./") + cmd.second;
        cmd.second = dotted.c_str();
    }
    module_choice choice;
    for (auto [value, field] : {std::pair{cmd.provider, &choice.name},
                                {cmd.provider_path, &choice.path},
                                {cmd.propquery, &choice.propquery}}) {
        if (value != nullptr) {
            *field = value;
        }
    }
    fips_run run;
    if (const fips_start start = start_fips_run(run, choice); !start) {
        report_start_fault(start, choice);
        return 1;
    }
    // The checks name the module they checked, for the lab's records, in their reports too.
    check_reports checks{cmd.verdicts, cmd.junit, {}, {}, {}};
    if (cmd.mode == run_mode::known_answers || cmd.mode == run_mode::registration ||
        cmd.mode == run_mode::self_check || cmd.mode == run_mode::audit) {
        const std::string fingerprint = module_fingerprint(run);
        std::fprintf(stderr, "%s\n", fingerprint.c_str());
        checks.properties.emplace_back("module", printable(fingerprint));
    }
    switch (cmd.mode) {
    case run_mode::single:
        return run_single(run.prf, cmd);
    case run_mode::acvp:
        return cmd.expected != nullptr ? run_acvp_expected(run, cmd.first, cmd.second, cmd.expected,
                                                           {cmd.verdict, cmd.show_expected})
                                       : run_acvp(run, cmd.first, cmd.second);
    case run_mode::known_answers:
        return run_known_answers(run, cmd.first, std::move(checks));
    case run_mode::registration:
        return run_registration(run, cmd.first);
    case run_mode::audit:
        return run_audit(run, std::move(checks));
    case run_mode::self_check:
        return run_self_check(run, cmd.first, {cmd.seed, cmd.domain.value_or(draw_domain::whole)},
                              std::move(checks));
    default:
        return run_list(run.prf, cmd.first);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would be taken by the next file opened (a temporary response
    // as standard output, say); /dev/null read-only holds its place, and writes to it fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) {
            return 1;
        }
    }
    // A trace kept in a file or a pipe is written in large pieces (the C library would use 4 KiB);
    // a terminal still gets each line as it comes. Static: stdout is flushed after main returns.
    static char stdout_buffer[1 << 16];
    if (isatty(STDOUT_FILENO) == 0) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Whatever the run held is released on the way here, its temporary file with it.
        std::fputs("Out of memory\n", stderr);
    } catch (const std::exception& e) {
        // A fault that no part of the run expected: one line, never an abort.
        std::fprintf(stderr, "tls-kdf-vectors: %s\n", e.what());
    } catch (...) {
        std::fputs("tls-kdf-vectors: an unexpected fault ended the run\n", stderr);
    }
    // Lost output (the trace, the messages, a list's failure line) is a failure, told where it
    // can still be read.
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "Cannot write standard output: %s\n",
                     std::strerror(flushed ? EIO : errno));
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

/*
 * Forks and execs the tool under test and turns what it leaves behind into values a test can
 * compare. The run functions open the output descriptors in the parent, hand them to spawn_tool
 * and close their own copies. The pid then goes to finish_run, which reaps the child before it
 * reads the capture files, or to ending_signal, which reports only the signal. Capture files live
 * in a scratch_dir that has to outlast finish_run.
 */
#include "tool_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
    std::string tmpl = (fs::temp_directory_path() / "tls-kdf-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so path_ can be taken from tmpl only after it
    // succeeds.
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // Removing entries needs write and search permission on the directory that holds them, so a
    // test that took these from the top directory would otherwise leave it behind. The error_code
    // overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name, const std::string& content) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string scratch_dir::read(const std::string& name) const {
    return read_file(path_ / name);
}

bool scratch_dir::exists(const std::string& name) const {
    // symlink_status does not follow a link, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(path_ / name));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator promises no order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The tool's command line, behind the wrapper that TLS_KDF_TOOL_WRAPPER names.
std::vector<std::string> tool_command(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    if (const char* wrapper = std::getenv("TLS_KDF_TOOL_WRAPPER")) {
        std::istringstream words(wrapper);
        // Splits at whitespace and knows no quoting, so a wrapper word cannot hold a blank. A
        // blank variable adds nothing.
        for (std::string w; words >> w;) {
            command.push_back(w);
        }
    }
    command.emplace_back(TOOL_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// In place of a descriptor for standard output: standard input and output closed.
constexpr int closed_output = -2;

// Starts the tool in `cwd` with standard output and error on the given descriptors.
pid_t spawn_tool(const fs::path& cwd, const std::vector<std::string>& args, int out, int err,
                 const std::vector<env_change>& env = {}, unsigned long address_space = 0,
                 unsigned long file_size = 0, const std::vector<std::string>& before = {}) {
    std::vector<std::string> command = before;
    for (std::string& word : tool_command(args)) {
        command.push_back(std::move(word));
    }
    // argv points into the strings of `command`, which therefore must not change until the exec.
    // The order is `before`, then the wrapper, the tool and its arguments.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& a : command) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child leaves failures through _exit, so it neither runs the test program's exit handlers
    // nor flushes stdio buffers copied by fork. The test sees such a failure as status 127.
    if (pid == 0) {
        // closed_output is -2, so the -1 of a caller's failed open still reaches the branch that
        // exits 127.
        if (out == closed_output) {
            close(0);
            close(1);
        } else if (out < 0 || dup2(out, 1) < 0) {
            _exit(127);
        }
        if (err < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        // A signal that dumps core ends a test's run as any other does.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Zero means no limit of ours, here and for file_size below. Resource limits survive exec,
        // so they bind a wrapper as well as the tool.
        const rlimit limit{address_space, address_space};
        if (address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(127);
        }
        const rlimit size_limit{file_size, file_size};
        if (file_size != 0 && setrlimit(RLIMIT_FSIZE, &size_limit) != 0) {
            _exit(127);
        }
        // Changes made after the fork leave the test's own environment alone. The wrapper variable
        // was already read in the parent, so `env` cannot alter it.
        for (const auto& [name, value] : env) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // An ignored signal stays ignored across exec. The default action is put back so that
        // writing to a broken pipe ends the tool, which the {SIGPIPE} case of run_tool_interrupted
        // relies on.
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the tool and returns its result, the captured output read from the given files.
tool_run finish_run(pid_t pid, const std::string& out_path, const std::string& err_path) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    tool_run r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = out_path.empty() ? "" : read_file(out_path);
    r.err = read_file(err_path);
    if (r.err.starts_with("module: ")) {
        // "module: X\nfoo\n" splits into module "module: X" and err "foo\n". Without a line feed,
        // the whole text becomes the module line and err ends up empty.
        const std::size_t end = r.err.find('\n');
        r.module = r.err.substr(0, end);
        r.err.erase(0, end == std::string::npos ? end : end + 1);
    }
    // A sanitizer or memory checker report fails the test whatever else it checks.
    static const std::regex report("(^|\n)==[0-9]+==|Sanitizer|runtime error:");
    // Death by a signal fails the test too. ADD_FAILURE does not stop it, so the caller still gets
    // the result.
    if (!WIFEXITED(wstatus) || std::regex_search(r.err, report)) {
        ADD_FAILURE() << "the tool crashed or a checker reported on it:\n" << r.err;
    }
    return r;
}

int ending_signal(pid_t pid) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

} // namespace

tool_run run_tool(const fs::path& cwd, const std::vector<std::string>& args,
                  const std::vector<env_change>& env, unsigned long address_space) {
    // Kept apart from `cwd`, so that a test listing its directory does not find the capture files
    // there.
    const scratch_dir capture;
    const std::string out_path = (capture.path() / "out").string();
    const std::string err_path = (capture.path() / "err").string();
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn_tool(cwd, args, out, err, env, address_space);
    close(out);
    close(err);
    return finish_run(pid, out_path, err_path);
}

std::optional<tool_run> run_tool_in_namespace(const fs::path& cwd, const std::string& setup,
                                              const std::vector<std::string>& args,
                                              const std::string& after) {
    // Probed once per test process, then remembered.
    static const bool allowed = std::system("unshare -Urm true >/dev/null 2>&1") == 0;
    if (!allowed) {
        return std::nullopt;
    }
    const scratch_dir capture;
    const std::string out_path = (capture.path() / "out").string();
    const std::string err_path = (capture.path() / "err").string();
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // sh takes the first word after the script as $0 and the rest as "$@", so arguments holding
    // blanks arrive unsplit. Status 125 marks a failed setup. `s` keeps the tool's status across
    // `after`: if the tool exits 1 and `after` succeeds, the result is still 1. A tool killed by a
    // signal appears as the shell's 128 plus its number, not as -1.
    const pid_t pid =
        spawn_tool(cwd, args, out, err, {}, 0, 0,
                   {"unshare", "-Urm", "sh", "-c",
                    setup + " || exit 125; \"$0\" \"$@\"; s=$?; " + after + "; exit $s"});
    close(out);
    close(err);
    return finish_run(pid, out_path, err_path);
}

tool_run run_tool_without_stdio(const fs::path& cwd, const std::vector<std::string>& args) {
    const scratch_dir capture;
    const std::string err_path = (capture.path() / "err").string();
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn_tool(cwd, args, closed_output, err);
    close(err);
    // The empty path tells finish_run that there is no output file to read.
    return finish_run(pid, "", err_path);
}

tool_run run_tool_appending(const fs::path& cwd, const std::vector<std::string>& args,
                            const fs::path& out_file) {
    const scratch_dir capture;
    const std::string err_path = (capture.path() / "err").string();
    // Opened in the parent, so a relative `out_file` is resolved against the test's own directory,
    // not `cwd`.
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn_tool(cwd, args, out, err);
    close(out);
    close(err);
    return finish_run(pid, "", err_path);
}

int run_tool_interrupted(const fs::path& cwd, const std::vector<std::string>& args,
                         const std::vector<int>& sigs, const std::function<bool()>& ready,
                         const std::vector<env_change>& env) {
    // Holds for exactly {SIGPIPE}; a list with further signals takes the polling branch.
    const bool broken_pipe = sigs == std::vector<int>{SIGPIPE};
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipe_ends[2] = {-1, -1};
    if (broken_pipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = spawn_tool(cwd, args, broken_pipe ? pipe_ends[1] : null, null, env);
    close(null);
    if (broken_pipe) {
        // The child's copy of the read end closes at exec, so closing this one leaves the pipe
        // without a reader and the tool's next write raises SIGPIPE.
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    } else {
        int wstatus = 0;
        for (int ms = 0; ms < 20000 && !ready(); ++ms) {
            // Catches a tool that ends before `ready` holds. This call has already reaped it,
            // hence the return without ending_signal. When the 20000 polls run out, the signals
            // are sent all the same.
            if (waitpid(pid, &wstatus, WNOHANG) == pid) {
                ADD_FAILURE() << "the tool ended before it could be interrupted";
                return 0;
            }
            usleep(1000);
        }
        for (const int sig : sigs) {
            kill(pid, sig);
        }
    }
    return ending_signal(pid);
}

int run_tool_file_limited(const fs::path& cwd, const std::vector<std::string>& args,
                          unsigned long file_size) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // A write past the limit raises SIGXFSZ, whose default action ends the process; a tool that
    // ignores it gets a write error instead.
    const pid_t pid = spawn_tool(cwd, args, null, null, {}, 0, file_size);
    close(null);
    return ending_signal(pid);
}

std::string without_finder_lines(const std::string& out, int* sets) {
    // The whole line has to match: "A (b): how: c" is dropped, while "tcId 4: missing" has no "):
    // " and stays.
    static const std::regex finder_line(R"([^\n]*\): (where|how|by [^:]*|map [^:]*): .*)");
    std::string kept;
    int where = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Only "where" lines are counted, so a set with one "where" and several "how" or "by"
        // lines counts once.
        if (std::regex_match(line, finder_line)) {
            where += line.find("): where: ") != std::string::npos ? 1 : 0;
            continue;
        }
        // getline strips the line feed, so it is put back; a last line that had none gains one.
        kept += line + "\n";
    }
    if (sets != nullptr) {
        *sets = where;
    }
    return kept;
}

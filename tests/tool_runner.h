// Runs the built tool in a directory of its own and captures everything it leaves.
#pragma once

#include "instrumented.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct tool_run {
    int status = -1; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;    // standard error, less the module's line below
    std::string module; // the line naming the module that begins a check's standard error
};

// An environment change for one run: a value to set, or nullopt to unset.
using env_change = std::pair<std::string, std::optional<std::string>>;

// A fresh directory, removed with everything in it at the end of the test.
class scratch_dir {
public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    const std::filesystem::path& path() const { return path_; }
    // Writes `content` to `name` below the directory, making parent directories.
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Runs the tool with `args` in `cwd`. TLS_KDF_TOOL_WRAPPER, when set, is a blank-separated
// command put in front of the tool (a memory checker, say). A non-zero `address_space` limits
// the tool's virtual memory to that many bytes.
tool_run run_tool(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                  const std::vector<env_change>& env = {}, unsigned long address_space = 0);

// Runs the tool as run_tool does, without capturing its output, and sends it each of `sigs`,
// back to back, as soon as `ready` holds (polled every millisecond, for at most 20 s). For
// {SIGPIPE}, standard output is a pipe that nobody reads instead, and no signal is sent.
// Returns the number of the signal that ended the tool, or 0 when it exited.
int run_tool_interrupted(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                         const std::vector<int>& sigs, const std::function<bool()>& ready,
                         const std::vector<env_change>& env = {});

// Runs the tool as run_tool does in a new user and mount namespace, once the shell commands
// `setup` have run there (a mount, say), and then `after` (whose output follows the tool's);
// nullopt when this host allows no such namespace.
std::optional<tool_run> run_tool_in_namespace(const std::filesystem::path& cwd,
                                              const std::string& setup,
                                              const std::vector<std::string>& args,
                                              const std::string& after = "true");

// Runs the tool as run_tool does, without capturing its output, where no file may grow beyond
// `file_size` bytes. Returns the number of the signal that ended the tool, or 0.
int run_tool_file_limited(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                          unsigned long file_size);

// Runs the tool as run_tool does, with standard output opened for appending to `out` (which
// may be a device) instead of captured; `out` of the result stays empty.
tool_run run_tool_appending(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                            const std::filesystem::path& out);

// Runs the tool as run_tool does, with standard input and output closed; `out` stays empty.
tool_run run_tool_without_stdio(const std::filesystem::path& cwd,
                                const std::vector<std::string>& args);

// `lead` followed by `count` copies of `fill`. (GCC 12 warns falsely on "#" + std::string(n, c)
// in optimised builds.)
inline std::string led_by(char lead, size_t count, char fill) {
    std::string s(count + 1, fill);
    s[0] = lead;
    return s;
}

// The names in `dir`, hidden ones included, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// A check's lines without the lines of where a set's failures lie ("NAME (...): where: ...",
// "... how: ...", "... by ...", "... map ..."), and how many sets got such lines.
std::string without_finder_lines(const std::string& out, int* sets = nullptr);

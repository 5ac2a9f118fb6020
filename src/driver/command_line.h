// The command line: one table of the tool's options, read in one pass, and the help printed from
// the same rows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "generation/draw_domain.h"

enum class run_mode {
    list,
    single,
    acvp,
    known_answers,
    registration,
    generate,
    self_check,
    explain,
    audit,
    help,
    version
};

// Everything the command line says: the mode, its plain arguments and every option's value.
struct command_line {
    run_mode mode = run_mode::list;
    const char* first = "req.txt"; // the list, the request file or the mode's first argument
    const char* second = nullptr;  // the response file or the mode's second argument
    const char* third = nullptr;   // the mode's third argument (the server's verdict)
    const char* expected = nullptr;
    std::optional<std::uint64_t> seed = std::nullopt;
    std::optional<draw_domain> domain = std::nullopt;
    const char* verdict = nullptr;
    bool show_expected = false;
    const char* verdicts = nullptr;
    const char* junit = nullptr;
    // The module under test, as openssl(1) names its options; null: the default.
    const char* provider = nullptr;
    const char* provider_path = nullptr;
    const char* propquery = nullptr;
};

// A set of modes, a bit per mode.
using mode_set = unsigned;
constexpr mode_set modes_of(std::initializer_list<run_mode> modes) {
    mode_set s = 0;
    for (const run_mode m : modes) {
        s |= 1U << static_cast<unsigned>(m);
    }
    return s;
}
constexpr mode_set every_mode =
    modes_of({run_mode::list, run_mode::single, run_mode::acvp, run_mode::known_answers,
              run_mode::registration, run_mode::generate, run_mode::self_check, run_mode::explain,
              run_mode::audit, run_mode::help, run_mode::version});

// One option: how it is spelt, what it takes, which modes take it, and its help. A mode's own
// option (`starts` set) takes plain arguments after it, from `least` to `most` of them.
struct option_row {
    std::array<const char*, 2> spellings = {};
    const char* value = nullptr; // what it takes, as the help names it; null: nothing
    // Stores the value (null for an option that takes none); false where the value is not one
    // the option takes.
    bool (*take)(command_line&, const char*) = nullptr;
    const char* values = nullptr; // the values it takes, for one it does not: "nist or whole"
    const char* needs = nullptr;  // the option that must stand beside it, by its first spelling
    const char* help = "";
    std::optional<run_mode> starts = std::nullopt;
    int least = 0;
    int most = 0;
    mode_set modes = 0;
    mode_set needs_in = every_mode; // the modes in which it needs `needs`
};

// Every option of the tool, modes first, the module's options last.
std::span<const option_row> option_table();

// Reads the whole command line into `cmd`: an empty text, or the fault to print as it stands
// ("Missing parameter", "Too many parameters", "Invalid parameter: X", with why where it helps:
// "(no such option)", "(given twice)", the values an option takes). `cmd.mode` is the mode the
// line asks for where it can be told, else list mode.
std::string read_command_line(int argc, char** argv, command_line& cmd);

// The help: the synopsis and a line or more per option, from the table, then `tail`.
void print_help(std::FILE* out, const char* tail);

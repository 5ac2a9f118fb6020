// Runs the examples of the docs and compares what each prints with what its page shows, so that
// no page shows a run that does not happen; and checks that every link between the pages, and
// every manual section a message of the tool names, is there.
//
//   docs_runner BUILD_DIR SOURCE_DIR PAGE.md...   the examples of each page
//   docs_runner --links SOURCE_DIR PAGE.md...     the links of each page and the manual's sections
//
// An example is the code block just after a line <a id="run-NAME"></a>. Its lines that begin
// with "$ " are commands (a line ending with a backslash goes on, a here-document runs to its end
// word); the lines after a command are what it prints, standard output and standard error
// together, where [[WORD]] stands for any text of one line (a version, a path, a time) and a line
// "..." for any number of lines. A page's examples run in order in one scratch folder that holds
// `build` (a link to the build tree) and a copy of `examples/`, with the build tree first on PATH
// and the C locale (so that ls and sort give one order).
// An example needs the provider line that `make` builds (3.0), or the one its anchor names
// (data-module="3.5"), and is passed over, said so, under another. One that preloads the tests'
// module is passed over under an instrumented tool, and so are those after it on its page (they
// may use its files).
// A link [TEXT](#run-NAME) in the text is a figure of that run: TEXT, without its backticks,
// must be in what the run printed.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "../instrumented.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // a response's CR LF shows on no page
        }
        lines.push_back(line);
    }
    return lines;
}

struct command {
    std::string text;
    std::vector<std::string> shows; // what the page shows it prints
};

struct example {
    std::string name;     // run-NAME
    std::string module;   // "3.0" or "3.5"
    std::size_t line = 0; // of its anchor, from 1
    std::vector<command> commands;
};

const std::regex
    anchor_line(R"re(^<a id="(run-[A-Za-z0-9_.-]+)"( data-module="([0-9.]+)")?></a>\s*$)re");

// The examples of a page, in order.
std::vector<example> examples_of(const std::vector<std::string>& page, std::string& fault) {
    std::vector<example> found;
    for (std::size_t i = 0; i < page.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(page[i], m, anchor_line)) {
            continue;
        }
        example e{m[1], m[3].matched ? m[3].str() : "3.0", i + 1, {}};
        std::size_t j = i + 1;
        while (j < page.size() && page[j].empty()) {
            ++j;
        }
        if (j >= page.size() || !page[j].starts_with("```")) {
            fault =
                "line " + std::to_string(i + 1) + ": " + e.name + " is followed by no code block";
            return {};
        }
        for (++j; j < page.size() && !page[j].starts_with("```"); ++j) {
            const std::string& l = page[j];
            if (l.starts_with("$ ")) {
                command c{l.substr(2), {}};
                // A continued line, and a here-document up to its end word.
                while (c.text.ends_with("\\") && j + 1 < page.size()) {
                    c.text += "\n" + page[++j];
                }
                std::smatch h;
                static const std::regex heredoc(R"re(<<-?'?([A-Za-z_]+)'?)re");
                if (std::regex_search(c.text, h, heredoc)) {
                    const std::string end = h[1];
                    while (j + 1 < page.size() && page[j + 1] != end) {
                        c.text += "\n" + page[++j];
                    }
                    if (j + 1 < page.size()) {
                        c.text += "\n" + page[++j];
                    }
                }
                e.commands.push_back(std::move(c));
            } else if (!e.commands.empty()) {
                e.commands.back().shows.push_back(l);
            } else {
                fault = "line " + std::to_string(j + 1) + ": " + e.name +
                        " shows output before any command";
                return {};
            }
        }
        found.push_back(std::move(e));
        i = j;
    }
    return found;
}

// Whether one line of output is the line the page shows, [[WORD]] standing for any text.
bool line_matches(const std::string& shown, const std::string& line) {
    static const std::regex placeholder(R"re(\[\[[A-Za-z0-9 _-]+\]\])re");
    std::string pattern;
    std::size_t at = 0;
    for (std::sregex_iterator it(shown.begin(), shown.end(), placeholder), end; it != end; ++it) {
        const std::string literal = shown.substr(at, static_cast<std::size_t>(it->position()) - at);
        pattern += std::regex_replace(literal, std::regex(R"re([.^$|()\[\]{}*+?\\])re"), "\\$&");
        pattern += ".*";
        at = static_cast<std::size_t>(it->position() + it->length());
    }
    if (at == 0) {
        return shown == line;
    }
    pattern +=
        std::regex_replace(shown.substr(at), std::regex(R"re([.^$|()\[\]{}*+?\\])re"), "\\$&");
    return std::regex_match(line, std::regex(pattern));
}

// Whether the output is what the page shows, a line "..." standing for any number of lines.
bool output_matches(const std::vector<std::string>& shown, const std::vector<std::string>& out) {
    // reach[j]: the first i shown lines can match the first j output lines.
    std::vector<char> reach(out.size() + 1, 0);
    reach[0] = 1;
    for (const std::string& s : shown) {
        std::vector<char> next(out.size() + 1, 0);
        for (std::size_t j = 0; j <= out.size(); ++j) {
            if (s == "...") {
                next[j] = reach[j] != 0 || (j > 0 && next[j - 1] != 0) ? 1 : 0;
            } else if (j > 0 && reach[j - 1] != 0 && line_matches(s, out[j - 1])) {
                next[j] = 1;
            }
        }
        reach = std::move(next);
    }
    return reach[out.size()] != 0;
}

// Runs `script` with bash in `dir`, standard output and standard error together.
std::string run_in(const fs::path& dir, const fs::path& script) {
    const std::string sh = "cd '" + dir.string() +
                           "' && PATH=\"$PWD/build:$PATH\" LC_ALL=C exec bash '" + script.string() +
                           "' </dev/null 2>&1";
    std::FILE* p = popen(sh.c_str(), "r");
    if (p == nullptr) {
        return "(cannot run bash)\n";
    }
    std::string out;
    std::array<char, 65536> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) {
        out.append(buf.data(), n);
    }
    pclose(p);
    return out;
}

// The provider line of the module the environment selects: "3.5" or "3.0".
std::string module_line(const fs::path& build) {
    const std::string sh =
        "'" + (build / "tls-kdf-vectors").string() + "' --registration /dev/null 2>&1 >/dev/null";
    std::FILE* p = popen(sh.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    for (std::size_t n; p != nullptr && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) {
        out.append(buf.data(), n);
    }
    if (p != nullptr) {
        pclose(p);
    }
    return out.find("FIPS Provider 3.5") != std::string::npos ? "3.5" : "3.0";
}

std::string strip_backticks(std::string s) {
    std::erase(s, '`');
    return s;
}

int run_page(const fs::path& build, const fs::path& source, const fs::path& page_path,
             const std::string& module) {
    const std::vector<std::string> page = lines_of(read_file(page_path));
    std::string fault;
    const std::vector<example> examples = examples_of(page, fault);
    const std::string name = page_path.filename().string();
    if (!fault.empty()) {
        std::cout << name << ": " << fault << "\n";
        return 1;
    }
    char tmpl[] = "/tmp/tls-kdf-docs-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::cout << name << ": cannot make a scratch folder\n";
        return 1;
    }
    const fs::path root = tmpl;
    const fs::path work = root / "work";
    fs::create_directory(work);
    fs::create_directory_symlink(fs::absolute(build), work / "build");
    fs::copy(source / "examples", work / "examples", fs::copy_options::recursive);
    int failures = 0;
    std::map<std::string, std::string> printed; // each run's whole output
    std::set<std::string> passed_over;
    std::string after_preload; // the first example passed over as it preloads
    for (const example& e : examples) {
        const bool preloads =
            std::any_of(e.commands.begin(), e.commands.end(), [](const command& c) {
                return c.text.find("LD_PRELOAD=") != std::string::npos;
            });
        if ((preloads && tool_is_instrumented()) || !after_preload.empty()) {
            // The examples after one passed over may use its files.
            std::cout << name << ":" << e.line << ": " << e.name
                      << (after_preload.empty()
                              ? ": passed over (it preloads the tests' module, which an "
                                "instrumented tool cannot take)\n"
                              : ": passed over (it comes after " + after_preload +
                                    ", passed over)\n");
            if (after_preload.empty()) {
                after_preload = e.name;
            }
            passed_over.insert(e.name);
            continue;
        }
        if (e.module != module) {
            std::cout << name << ":" << e.line << ": " << e.name << ": passed over (it needs the "
                      << e.module << " provider line, the environment selects " << module << ")\n";
            passed_over.insert(e.name);
            continue;
        }
        std::string all;
        bool ok = true;
        for (const command& c : e.commands) {
            std::ofstream(root / "command.sh") << c.text << "\n";
            const std::string out = run_in(work, root / "command.sh");
            all += out;
            if (!output_matches(c.shows, lines_of(out))) {
                ok = false;
                std::cout << name << ":" << e.line << ": " << e.name << ": $ " << c.text
                          << "\n--- the page shows:\n";
                for (const std::string& s : c.shows) {
                    std::cout << s << "\n";
                }
                std::cout << "--- the run printed:\n" << out << "---\n";
            }
        }
        printed[e.name] = all;
        failures += ok ? 0 : 1;
        std::cout << name << ":" << e.line << ": " << e.name
                  << (ok ? ": as shown\n" : ": differs\n");
    }
    // The figures of the text: each link to a run names what that run printed.
    // A link inside a code span (one written to show the form) is none.
    static const std::regex figure(R"re((?:^|[^`])\[([^\]]+)\]\(#(run-[A-Za-z0-9_.-]+)\))re");
    for (std::size_t i = 0; i < page.size(); ++i) {
        for (std::sregex_iterator it(page[i].begin(), page[i].end(), figure), end; it != end;
             ++it) {
            const std::string text = strip_backticks((*it)[1]);
            const std::string run = (*it)[2];
            if (passed_over.contains(run)) {
                continue;
            }
            const auto p = printed.find(run);
            if (p == printed.end()) {
                std::cout << name << ":" << i + 1 << ": the figure \"" << text << "\" names " << run
                          << ", which is no example of the page\n";
                ++failures;
            } else if (p->second.find(text) == std::string::npos) {
                std::cout << name << ":" << i + 1 << ": the figure \"" << text
                          << "\" is not in what " << run << " printed\n";
                ++failures;
            }
        }
    }
    fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}

// GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens.
std::string slug(const std::string& heading) {
    std::string s;
    for (const unsigned char c : heading) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c >= 0x80) {
            s += static_cast<char>(std::tolower(c));
        } else if (c == ' ') {
            s += '-';
        }
    }
    return s;
}

// The anchors of a page: its headings' and its <a id> lines'.
std::set<std::string> anchors_of(const fs::path& page) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool in_code = false;
    static const std::regex id(R"re(<a id="([^"]+)")re");
    for (const std::string& l : lines_of(read_file(page))) {
        if (l.starts_with("```")) {
            in_code = !in_code;
        }
        if (in_code) {
            continue;
        }
        if (l.starts_with("#")) {
            std::string s = slug(l.substr(l.find_first_not_of('#')));
            while (!s.empty() && s.front() == '-') {
                s.erase(0, 1);
            }
            const int n = seen[s]++;
            anchors.insert(n == 0 ? s : s + "-" + std::to_string(n));
        }
        std::smatch m;
        if (std::regex_search(l, m, id)) {
            anchors.insert(m[1]);
        }
    }
    return anchors;
}

int check_links(const fs::path& source, const std::vector<fs::path>& pages) {
    int failures = 0;
    static const std::regex link(R"re(\]\(([^)\s]+)\))re");
    for (const fs::path& page : pages) {
        const std::vector<std::string> lines = lines_of(read_file(page));
        bool in_code = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("```")) {
                in_code = !in_code;
            }
            if (in_code) {
                continue;
            }
            // Code spans hold no link, only the forms of some; a link's text may be one.
            static const std::regex code_span("`[^`]*`");
            const std::string text = std::regex_replace(lines[i], code_span, "");
            for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
                const std::string target = (*it)[1];
                if (target.find("://") != std::string::npos || target.starts_with("mailto:")) {
                    continue;
                }
                const std::size_t hash = target.find('#');
                const std::string file = target.substr(0, hash);
                const fs::path to = file.empty() ? page : page.parent_path() / file;
                std::string why;
                if (!fs::exists(to)) {
                    why = "no such file";
                } else if (hash != std::string::npos && to.extension() == ".md" &&
                           !anchors_of(to).contains(target.substr(hash + 1))) {
                    why = "no such anchor";
                }
                if (!why.empty()) {
                    std::cout << page.filename().string() << ":" << i + 1 << ": " << target << ": "
                              << why << "\n";
                    ++failures;
                }
            }
        }
    }
    // Every manual section a message names ("manual, section FIPS MODE") is in the manual.
    const std::string manual = read_file(source / "doc" / "tls-kdf-vectors.1");
    static const std::regex named(R"re(section ([A-Z][A-Z ]*[A-Z]))re");
    for (const auto& entry : fs::recursive_directory_iterator(source / "src")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string text = read_file(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
            const std::string section = (*it)[1];
            if (manual.find("\n.SH " + section + "\n") == std::string::npos &&
                manual.find("\n.SH \"" + section + "\"\n") == std::string::npos &&
                manual.find("\n.SS " + section + "\n") == std::string::npos) {
                std::cout << entry.path().string() << ": names the manual's section " << section
                          << ", which it lacks\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

int run(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--links") {
        std::vector<fs::path> pages(argv + 3, argv + argc);
        return check_links(argv[2], pages);
    }
    if (argc < 4) {
        std::cerr << "usage: docs_runner BUILD_DIR SOURCE_DIR PAGE.md... | --links SOURCE_DIR "
                     "PAGE.md...\n";
        return 2;
    }
    const fs::path build = argv[1];
    const std::string module = module_line(build);
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        status |= run_page(build, argv[2], argv[i], module);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "docs_runner: " << e.what() << "\n";
        return 1;
    }
}

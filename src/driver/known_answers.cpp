#include "driver/known_answers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "acvp/acvp_run.h"
#include "vectors/answer_file.h"
#include "vectors/request_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char acvp_request[] = "prompt.json";
constexpr char acvp_answers[] = "expectedResults.json";

// A set found in the folder, or a half set (`fault` says what is wrong with it).
struct known_set {
    bool acvp = false;
    std::string name; // its place below the folder
    fs::path request; // prompt.json or NAME.req
    fs::path answers; // expectedResults.json or NAME.rsp
    std::string fault;
};

// Text written to a stream and kept in memory, freed on every way out.
class memory_stream {
public:
    memory_stream() : stream_(open_memstream(&data_, &size_)) {
        if (stream_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;
    ~memory_stream() {
        std::fclose(stream_);
        std::free(data_);
    }
    std::FILE* get() const { return stream_; }
    std::string_view text() {
        std::fflush(stream_);
        return {data_, size_};
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// The sets the tool was installed with; a build tree uses the source tree's copy.
fs::path installed_sets() {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (!ec && fs::equivalent(bin, TLS_KDF_BUILD_DIR, ec)) {
        return TLS_KDF_SOURCE_KNOWN_ANSWERS;
    }
    return (bin / TLS_KDF_KNOWN_ANSWERS_FROM_BIN).lexically_normal();
}

// The sets of one folder, by file name.
void sets_in(const fs::path& folder, const fs::path& top, std::vector<known_set>& sets) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec) && !e.path().filename().string().starts_with(".")) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    const auto has = [&](const std::string& n) {
        return std::binary_search(names.begin(), names.end(), n);
    };
    const fs::path rel = folder.lexically_relative(top);
    const auto place = [&](const std::string& file) {
        return (rel == "." ? fs::path(file) : rel / file).string();
    };
    const std::string here = rel == "." ? top.string() : rel.string();
    if (has(acvp_request) || has(acvp_answers)) {
        known_set s{true, here, folder / acvp_request, folder / acvp_answers, ""};
        if (!has(acvp_request) || !has(acvp_answers)) {
            s.fault = std::string("no ") + (has(acvp_request) ? acvp_answers : acvp_request) +
                      " beside " + (has(acvp_request) ? acvp_request : acvp_answers);
        }
        sets.push_back(std::move(s));
    }
    for (const std::string& n : names) {
        if (!n.ends_with(".req")) {
            continue;
        }
        const std::string answers = n.substr(0, n.size() - 4) + ".rsp";
        known_set s{false, place(n), folder / n, folder / answers, ""};
        if (!has(answers)) {
            s.fault = "no " + answers + " beside it";
        }
        sets.push_back(std::move(s));
    }
}

// Every set in `top` and the folders below it, in the order of their paths. False when the
// folder cannot be read (reported).
bool find_sets(const fs::path& top, std::vector<known_set>& sets) {
    std::error_code ec;
    if (!fs::is_directory(top, ec)) {
        std::fprintf(stderr, "Cannot open directory: %s, %s\n", top.c_str(),
                     std::strerror(ec ? ec.value() : ENOTDIR));
        return false;
    }
    std::vector<fs::path> folders{top};
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) {
            folders.push_back(it->path());
        }
    }
    if (ec) {
        std::fprintf(stderr, "Cannot read directory: %s, %s\n", top.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(folders.begin() + 1, folders.end());
    for (const fs::path& f : folders) {
        sets_in(f, top, sets);
    }
    return true;
}

void put_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The lines of a request run's log that are not its trace: the messages.
void put_messages(std::string_view log) {
    while (!log.empty()) {
        const std::size_t end = std::min(log.find('\n'), log.size() - 1) + 1;
        if (const std::string_view line = log.substr(0, end); !line.starts_with("step=")) {
            put_text(line);
        }
        log.remove_prefix(end);
    }
}

void put_set_line(const std::string& what, const known_set& s, const pass_count& c) {
    std::printf("%s (%s): %d tests, %d passed\n", what.c_str(), s.name.c_str(), c.passed + c.failed,
                c.passed);
}

// Checks one set; returns the tests that passed and failed, a set that cannot be checked or a
// request file that fails counting as one failed test.
pass_count check_set(const fips_run& run, const known_set& s) {
    if (!s.fault.empty()) {
        std::printf("%s: not a set: %s\n", s.name.c_str(), s.fault.c_str());
        return {0, 1};
    }
    memory_stream differences;
    if (s.acvp) {
        const auto check = check_acvp(run, s.request.c_str(), s.answers.c_str(), differences.get());
        if (!check) {
            std::printf("%s: cannot be checked, see standard error\n", s.name.c_str());
            return {0, 1};
        }
        put_set_line(check->kinds, s, check->count);
        put_text(differences.text());
        return check->count;
    }
    case_answers theirs;
    if (!read_answer_file(s.answers.c_str(), theirs)) {
        std::printf("%s: cannot be checked, see standard error\n", s.name.c_str());
        return {0, 1};
    }
    memory_stream log;
    case_answers ours;
    const int result = proc_file(run.prf, s.request.c_str(), "/dev/null", {log.get(), &ours});
    pass_count count = compare_case_answers(ours, theirs, differences.get());
    put_set_line("request file", s, count);
    if (result != 0) {
        put_messages(log.text());
        ++count.failed;
    }
    put_text(differences.text());
    return count;
}

} // namespace

int run_known_answers(const fips_run& run, const char* dir) {
    const fs::path top = dir != nullptr ? fs::path(dir) : installed_sets();
    std::vector<known_set> sets;
    if (!find_sets(top, sets)) {
        return 1;
    }
    if (sets.empty()) {
        std::fprintf(stderr,
                     "%s: no known-answer sets (folders holding %s and %s, or NAME.req beside "
                     "NAME.rsp)\n",
                     top.c_str(), acvp_request, acvp_answers);
        return 1;
    }
    pass_count total;
    for (const known_set& s : sets) {
        total += check_set(run, s);
        std::fflush(stdout); // each set's lines ahead of the next one's messages
    }
    print_pass_count(stdout, total);
    return total.failed == 0 ? 0 : 1;
}

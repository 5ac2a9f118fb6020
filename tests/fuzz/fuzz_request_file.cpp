// The request processor on arbitrary request-file bytes, in FIPS mode as the tool runs, with
// what every response must be.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <strings.h>
#include <unistd.h>

#include "canonical_check.h"
#include "crypto/error_dump.h"
#include "crypto/fips_mode.h"
#include "vectors/request_file.h"

namespace {

// Lengths beyond this many bits are legitimate but slow (a 127 MB key block takes seconds);
// they are left to the end-to-end tests so that a long run stops only on a real fault.
constexpr unsigned long max_header_number = 1 << 15;

struct fixture {
    fips_run run;
    std::string req;
    std::string rsp;
};

fixture& setup() {
    static fixture* f = [] {
        auto* made = new fixture;
        if (!start_fips_run(made->run)) {
            dump_error_queue();
            std::fprintf(stderr, "cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n");
            std::abort();
        }
        // Memory-backed by default: each input is written and read back as a file.
        const char* dir = std::getenv("TMPDIR");
        if (dir == nullptr) {
            dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        }
        const std::string base = std::string(dir) + "/tls-kdf-fuzz-" + std::to_string(getpid());
        made->req = base + ".req";
        made->rsp = base + ".rsp";
        // The trace and messages are not what is checked here.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::abort();
        }
        return made;
    }();
    return *f;
}

// Whether a header line ("[" after white space) carries a number over the bound.
bool asks_for_much(std::string_view input) {
    bool header = false;
    bool line_start = true;
    unsigned long number = 0;
    for (const char c : input) {
        if (c == '\n') {
            header = false;
            line_start = true;
            continue;
        }
        if (line_start && !is_white_space(c)) {
            header = c == '[';
            line_start = false;
        }
        if (header && c >= '0' && c <= '9') {
            number = number * 10 + static_cast<unsigned long>(c - '0');
            if (number > max_header_number) {
                return true;
            }
        } else {
            number = 0;
        }
    }
    return false;
}

bool is_lower_hex(std::string_view s) {
    return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Every echoed line is canonical but a last one that holds a NUL; after each client_random line
// there may be the two result lines, name, " = ", lower-case hex of the right length and CR LF,
// and nowhere else.
void check_response(const std::string& rsp) {
    check(rsp.empty() || rsp.back() == '\n');
    std::string_view previous;
    size_t start = 0;
    while (start < rsp.size()) {
        const size_t end = rsp.find('\n', start) + 1;
        const std::string_view line(rsp.data() + start, end - start);
        if (line.ends_with("\r\n")) {
            const std::string_view body = line.substr(0, line.size() - 2);
            if (body.starts_with("master_secret = ")) {
                check(previous.size() >= 16 &&
                      strncasecmp(previous.data(), "client_random = ", 16) == 0);
                check(body.size() == 16 + 96 && is_lower_hex(body.substr(16)));
            } else {
                check(body.starts_with("key_block = ") && previous.starts_with("master_secret = "));
                check(body.size() % 2 == 0 && is_lower_hex(body.substr(12)));
            }
        } else if (line.find('\0') != std::string_view::npos) {
            // Kept as read, and the end of the file: no check accepts a NUL.
            check(end == rsp.size());
        } else {
            const std::string text(line);
            check_canonical(text.c_str(), text.find('=') != std::string::npos);
        }
        previous = line;
        start = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (asks_for_much(input)) {
        return 0;
    }
    fixture& f = setup();
    std::FILE* req = std::fopen(f.req.c_str(), "wb");
    if (req == nullptr || std::fwrite(data, 1, size, req) != size || std::fclose(req) != 0) {
        std::abort();
    }
    const int result = proc_file(f.run.prf, f.req.c_str(), f.rsp.c_str());
    // Files that open can only end or break the format, and their response is always whole.
    check(result == 0 || result == 1);
    std::FILE* rsp = std::fopen(f.rsp.c_str(), "rb");
    check(rsp != nullptr);
    std::string out;
    char buf[1 << 14];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, rsp)) > 0;) {
        out.append(buf, n);
    }
    std::fclose(rsp);
    check_response(out);
    return 0;
}

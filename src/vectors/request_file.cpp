#include "vectors/request_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <strings.h>

#include "output/response_file.h"
#include "textutil/canonical_line.h"
#include "vectors/tls_key_derivation.h"

namespace {

enum step : int {
    STEP_PREAMBLE,
    STEP_HEADER,
    STEP_PRE_MASTER_SECRET,
    STEP_SERVER_HELLO_RANDOM,
    STEP_CLIENT_HELLO_RANDOM,
    STEP_SERVER_RANDOM,
    STEP_CLIENT_RANDOM,
    STEP_TERMINATOR,
};

// A request line is read with at most 2047 characters, its line end included.
constexpr std::size_t line_capacity = 2048;
constexpr size_t stream_buffer_size = 1 << 16;

// Compares the key over its whole length, letter case ignored.
bool has_key(const char* line, std::string_view key) {
    return strncasecmp(line, key.data(), key.size()) == 0;
}

bool is_blank(const char* line) {
    return line[0] == '\n';
}

// Reads lines as fgets would (at most line_capacity - 1 bytes, through a line feed), but knows
// how many bytes each holds: a NUL is a character of its line, not its end.
class line_reader {
public:
    line_reader(std::FILE* in, char* buffer, std::size_t size)
        : in_(in), buffer_(buffer), size_(size) {}

    // Copies the next line into `line`, which has room for line_capacity bytes, and ends it
    // with a NUL. Returns its length, or 0 at the end of the file or on a read error.
    std::size_t next(char* line) {
        std::size_t n = 0;
        while (n < line_capacity - 1) {
            if (begin_ == end_) {
                begin_ = 0;
                end_ = std::fread(buffer_, 1, size_, in_);
                if (end_ == 0) {
                    break;
                }
            }
            const char* from = buffer_ + begin_;
            const std::size_t room = std::min(line_capacity - 1 - n, end_ - begin_);
            const auto* lf = static_cast<const char*>(std::memchr(from, '\n', room));
            const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - from) + 1 : room;
            std::memcpy(line + n, from, take);
            n += take;
            begin_ += take;
            if (lf != nullptr) {
                break;
            }
        }
        line[n] = '\0';
        return n;
    }

private:
    std::FILE* in_;
    char* buffer_;
    std::size_t size_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The value lines of a case, in the order they must come, from STEP_PRE_MASTER_SECRET on.
struct value_rule {
    std::string_view key;
    const char* missing;
    const char* invalid; // for the randoms: "%d vs %d" with the decoder's result and the limit
    unsigned char (tls_case::*data)[max_value_len];
    int tls_case::*len;
};
constexpr value_rule value_rules[] = {
    {"pre_master_secret = ", "Missing pre_master_secret", nullptr, &tls_case::pre_master_secret,
     nullptr},
    {"serverHello_random = ", "Missing serverHello_random", "Invalid serverHello_random %d vs %d\n",
     &tls_case::server_hello_random, &tls_case::server_hello_random_len},
    {"clientHello_random = ", "Missing clientHello_random", "Invalid clientHello_random %d vs %d\n",
     &tls_case::client_hello_random, &tls_case::client_hello_random_len},
    {"server_random = ", "Missing server_random", "Invalid server_random %d vs %d\n",
     &tls_case::server_random, &tls_case::server_random_len},
    {"client_random = ", "Missing client_random", "Invalid client_random %d vs %d\n",
     &tls_case::client_random, &tls_case::client_random_len},
};

enum class header_kind { tls_1_0, tls_1_2, pms_length, key_block_length };
struct header_rule {
    const char* pattern; // "%d" marks a scanf-style integer; without it, a case-blind prefix
    header_kind kind;
};
constexpr header_rule header_rules[] = {
    {"[TLS 1.0/1.1]", header_kind::tls_1_0},
    {"[TLS 1.2, SHA-%d]", header_kind::tls_1_2},
    {"[pre-master secret length = %d]", header_kind::pms_length},
    {"[key block length = %d]", header_kind::key_block_length},
};

enum class match { no, yes, out_of_range };

// scanf-style: a blank matches any run of white space, also none; "%d" skips white space and
// reads an optionally signed integer, after which the rest of the line does not matter; every
// other character matches itself exactly.
match match_pattern(const char* line, const char* pattern, int& number) {
    const char* s = line;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p == ' ') {
            while (is_white_space(*s)) {
                ++s;
            }
        } else if (p[0] == '%' && p[1] == 'd') {
            while (is_white_space(*s)) {
                ++s;
            }
            const bool negative = *s == '-';
            if (*s == '-' || *s == '+') {
                ++s;
            }
            if (*s < '0' || *s > '9') {
                return match::no;
            }
            // Accumulated as a magnitude, which may reach INT_MAX + 1 for a negative number.
            long long magnitude = 0;
            const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
            for (; *s >= '0' && *s <= '9'; ++s) {
                magnitude = magnitude * 10 + (*s - '0');
                if (magnitude > limit) {
                    return match::out_of_range;
                }
            }
            number = static_cast<int>(negative ? -magnitude : magnitude);
            return match::yes;
        } else if (*s++ != *p) {
            return match::no;
        }
    }
    return match::yes;
}

struct processor {
    processor(const tls_prf_set& kdfs, std::FILE* response) : prf(kdfs), rsp(response) {}
    const tls_prf_set& prf;
    std::FILE* rsp;
    int step = STEP_PREAMBLE;
    tls_group group;
    tls_case tcase;
};

// A canonical line and its length; the length is taken once and serves every write. A line
// holding a NUL is kept as read, and no check accepts it.
struct line_view {
    const char* text;
    size_t len;
    bool has_nul;
};

// The tool is single-threaded: the streams need no locking.
void put(const line_view& line, std::FILE* stream) {
    fwrite_unlocked(line.text, 1, line.len, stream);
}

void echo(const processor& p, const line_view& line) {
    put(line, p.rsp);
}

// A length header: the number of bits N is printed, checked and turned into bytes.
bool take_length(const char* name, const char* unsized, int bits, int& bytes) {
    std::printf("%s length %d\n", name, bits);
    if (bits % 8 != 0) {
        std::printf(unsized, bits);
        return false;
    }
    if (bits < 0) {
        std::printf("Invalid %s length %d\n", name, bits);
        return false;
    }
    bytes = bits / 8;
    return true;
}

// A group header line in STEP_HEADER; the line has been written. False on failure.
bool handle_header(processor& p, const line_view& canonical) {
    const char* line = canonical.text;
    tls_group& g = p.group;
    for (const header_rule& rule : header_rules) {
        if (canonical.has_nul) {
            break;
        }
        int n = 0;
        const match m = rule.kind == header_kind::tls_1_0
                            ? (has_key(line, rule.pattern) ? match::yes : match::no)
                            : match_pattern(line, rule.pattern, n);
        if (m == match::no) {
            continue;
        }
        if (m == match::out_of_range) {
            std::printf("Number out of range: %s", line);
            return false;
        }
        switch (rule.kind) {
        case header_kind::tls_1_0:
            std::puts("TLS 1.0/1.1");
            g.tls_version = 10;
            g.sha_bits = 1;
            g.pms_len = g.key_block_len = 0;
            return true;
        case header_kind::tls_1_2:
            std::printf("TLS 1.2 shabits %d\n", n);
            g.tls_version = 12;
            g.sha_bits = n;
            g.pms_len = g.key_block_len = 0;
            return true;
        case header_kind::pms_length:
            if (!take_length("premaster", "premaster length not byte sized?? %d\n", n, g.pms_len)) {
                return false;
            }
            break;
        case header_kind::key_block_length: {
            int len = 0;
            if (!take_length("key block", "keyblock length not byte sized?? %d\n", n, len)) {
                return false;
            }
            g.key_block.reset(new (std::nothrow) unsigned char[static_cast<size_t>(len)]);
            if (!g.key_block) {
                std::printf("Cannot allocate a key block of %d bytes\n", len);
                g.key_block_len = 0;
                return false;
            }
            g.key_block_len = len;
            break;
        }
        }
        if (g.pms_len != 0 && g.key_block_len != 0) {
            p.step = STEP_PRE_MASTER_SECRET;
        }
        return true;
    }
    std::printf("Invalid keyword: %s\n", line);
    return false;
}

// One value line in steps STEP_PRE_MASTER_SECRET to STEP_CLIENT_RANDOM; it has been written.
bool handle_value(processor& p, const value_rule& rule, const line_view& canonical) {
    unsigned char* out = p.tcase.*rule.data;
    // A NUL reads as a character that is no hex digit.
    const int n = canonical.has_nul ? -1 : decode_hex(canonical.text + rule.key.size(), out);
    if (rule.len == nullptr) {
        if (n < 0) {
            std::puts("Invalid premastersecret");
            return false;
        }
        if (n != p.group.pms_len) {
            std::printf("Invalid len %d vs premasterlenght %d\n", n, p.group.pms_len);
            return false;
        }
    } else {
        // Compared unsigned, so a bad digit (-1) fails through the same message.
        if (static_cast<unsigned>(n) > static_cast<unsigned>(max_value_len)) {
            std::printf(rule.invalid, n, max_value_len);
            return false;
        }
        p.tcase.*rule.len = n;
    }
    if (p.step == STEP_CLIENT_RANDOM) {
        if (!derive_tls_keys(p.prf, p.group, p.tcase, p.rsp)) {
            return false;
        }
    }
    ++p.step;
    return true;
}

// Moves the state machine by one canonical line. False when the line breaks the format.
bool handle_line(processor& p, const line_view& canonical) {
    const char* line = canonical.text;
    const bool clean = !canonical.has_nul;
    switch (p.step) {
    case STEP_PREAMBLE:
        if (clean && (is_blank(line) || line[0] == '#')) {
            echo(p, canonical);
            p.step = is_blank(line) ? STEP_HEADER : STEP_PREAMBLE;
            return true;
        }
        std::printf("Invalid preamble item: %s\n", line);
        return false;
    case STEP_HEADER:
        if (line[0] == '[') {
            echo(p, canonical);
            return handle_header(p, canonical);
        }
        if (clean && has_key(line, "COUNT = ")) {
            echo(p, canonical);
            p.step = STEP_PRE_MASTER_SECRET;
            return true;
        }
        std::puts("Missing new section or COUNT =  keyword");
        return false;
    case STEP_TERMINATOR:
        if (is_blank(line)) {
            echo(p, canonical);
            p.step = STEP_HEADER;
            return true;
        }
        std::puts("Missing terminator");
        echo(p, canonical);
        return false;
    default: {
        echo(p, canonical);
        if (p.step == STEP_PRE_MASTER_SECRET && clean &&
            (is_blank(line) || has_key(line, "COUNT = "))) {
            return true;
        }
        const value_rule& rule = value_rules[p.step - STEP_PRE_MASTER_SECRET];
        if (!has_key(line, rule.key)) {
            std::puts(rule.missing);
            return false;
        }
        return handle_value(p, rule, canonical);
    }
    }
}

// The first directory named exactly "req" becomes "rsp", and the file name's ".req" ending
// becomes ".rsp"; without either there is no response path.
bool derive_response_path(std::string& path) {
    const size_t name = path.rfind('/');
    if (name == std::string::npos || !path.ends_with(".req")) {
        return false;
    }
    for (size_t dir = 0; dir < name; dir = path.find('/', dir) + 1) {
        if (path.compare(dir, 4, "req/") == 0) {
            path.replace(dir, 3, "rsp");
            path.replace(path.size() - 3, 3, "rsp");
            return true;
        }
    }
    return false;
}

} // namespace

int proc_file(const tls_prf_set& prf, const char* req_path, const char* rsp_path) {
    if (req_path == nullptr || *req_path == '\0') {
        std::puts("No req file");
        return -1;
    }
    // Large stream buffers: few system calls per case. Declared before the files, which are
    // closed before the buffers go.
    char buffers[2 * stream_buffer_size];
    const file_ptr req(std::fopen(req_path, "r"));
    if (!req) {
        std::printf("Cannot open file: %s, %s\n", req_path, std::strerror(errno));
        return -1;
    }
    // Read in blocks straight into the buffer, past the stream's own.
    std::setvbuf(req.get(), nullptr, _IONBF, 0);
    line_reader reader(req.get(), buffers, stream_buffer_size);
    std::string derived;
    if (rsp_path == nullptr) {
        derived = req_path;
        if (!derive_response_path(derived)) {
            std::printf("Cannot derive response file name from: %s\n", req_path);
            return -1;
        }
        rsp_path = derived.c_str();
    }
    if (std::string_view(rsp_path).ends_with(".req")) {
        std::printf("Response file name ends in .req: %s\n", rsp_path);
        return -1;
    }
    if (names_same_file(req_path, rsp_path)) {
        std::printf("Request and response are the same file: %s\n", rsp_path);
        return -1;
    }
    response_file rsp;
    if (const int err =
            open_response(rsp, rsp_path, buffers + stream_buffer_size, stream_buffer_size);
        err != 0) {
        std::printf("Cannot open file: %s, %s\n", rsp_path, std::strerror(err));
        return -1;
    }

    // Each line is read in place behind its trace prefix, so that the trace is one write, and
    // grows by at most three characters when made canonical.
    static constexpr char trace_prefix[] = "step=0 ibuf=";
    constexpr size_t prefix_len = sizeof trace_prefix - 1;
    char traced[prefix_len + line_capacity + 3];
    std::memcpy(traced, trace_prefix, prefix_len);
    char* const line = traced + prefix_len;
    char scratch[line_capacity];
    processor p(prf, rsp.stream.get());
    int result = 0;
    for (std::size_t read = 0; (read = reader.next(line)) != 0;) {
        const bool has_nul = std::strlen(line) != read;
        if (!has_nul) {
            normalize_line(scratch, line);
        }
        const line_view canonical{line, has_nul ? read : std::strlen(line), has_nul};
        traced[5] = static_cast<char>('0' + p.step);
        put({traced, prefix_len + canonical.len, has_nul}, stdout);
        const bool ok = handle_line(p, canonical);
        note_write_errors(rsp);
        if (!ok) {
            result = 1;
            break;
        }
    }
    if (result == 0 && std::ferror(req.get()) != 0) {
        std::printf("Cannot read file: %s, %s\n", req_path, std::strerror(errno));
        discard_response(rsp);
        return -1;
    }
    // Cut off inside a case, after its secret: its values end as a line of another name would
    // end them.
    if (result == 0 && p.step > STEP_PRE_MASTER_SECRET && p.step <= STEP_CLIENT_RANDOM) {
        std::puts(value_rules[p.step - STEP_PRE_MASTER_SECRET].missing);
        result = 1;
    }
    if (const int err = publish_response(rsp); err != 0) {
        std::printf("Cannot write file: %s, %s\n", rsp_path, std::strerror(err));
        return -1;
    }
    return result;
}

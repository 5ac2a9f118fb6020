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
#include "reading/request_lines.h"
#include "textutil/buffered_text.h"
#include "textutil/canonical_line.h"
#include "textutil/file_ptr.h"
#include "textutil/named_text.h"
#include "textutil/pass_count.h"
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

constexpr size_t stream_buffer_size = 1 << 16;

// The value lines of a case, in the order they must come, from STEP_PRE_MASTER_SECRET on.
struct value_rule {
    std::string_view key;
    const char* missing;
    const char* invalid; // for the randoms: "%d vs %d" with the decoder's result and the limit
    unsigned char (tls_case::*data)[max_value_len];
    int tls_case::*len;
};
constexpr value_rule value_rules[] = {
    {input_keys[0], "Missing pre_master_secret", nullptr, &tls_case::pre_master_secret, nullptr},
    {input_keys[1], "Missing serverHello_random", "Invalid serverHello_random %d vs %d\n",
     &tls_case::server_hello_random, &tls_case::server_hello_random_len},
    {input_keys[2], "Missing clientHello_random", "Invalid clientHello_random %d vs %d\n",
     &tls_case::client_hello_random, &tls_case::client_hello_random_len},
    {input_keys[3], "Missing server_random", "Invalid server_random %d vs %d\n",
     &tls_case::server_random, &tls_case::server_random_len},
    {input_keys[4], "Missing client_random", "Invalid client_random %d vs %d\n",
     &tls_case::client_random, &tls_case::client_random_len},
};

// What a comparison with known answers needs of the request's cases: the group's header lines
// and the COUNT as they stand.
struct case_record {
    case_comparison* compare = nullptr; // null: nothing is kept
    std::string headers[3];             // version, pre-master secret length, key block length
    std::string count;
};

struct processor {
    // `shared`: the response and the messages share one file, so neither may be held back.
    processor(const tls_prf_set& kdfs, std::FILE* response, std::FILE* messages,
              const request_run& run, bool shared)
        : prf(kdfs), rsp(response, shared), trace(messages, shared),
          informational(!run.messages_only) {
        record.compare = run.compare;
    }
    const tls_prf_set& prf;
    buffered_text rsp;
    buffered_text trace; // gathered ahead of every other message
    bool informational;
    // The messages' stream, the trace so far written first.
    std::FILE* log() { return trace.stream(); }
    // The same for the informational lines, or null.
    std::FILE* info() { return informational ? log() : nullptr; }
    int step = STEP_PREAMBLE;
    tls_group group;
    tls_case tcase;
    case_record record;
    int derived = 0; // cases derived, and those of them outside the module
    int outside = 0;
};

case_key key_of(const processor& p) {
    const tls_group& g = p.group;
    return {g.tls_version, g.sha_bits, 8 * g.pms_len, 8 * g.key_block_len, p.record.count};
}

void compare_derived(processor& p) {
    const tls_group& g = p.group;
    compare_case(*p.record.compare, key_of(p), p.record.headers,
                 {p.tcase.master_secret, master_secret_len},
                 {g.key_block.get(), static_cast<std::size_t>(g.key_block_len)});
}

// A canonical line and its length; the length is taken once and serves every write. A line
// holding a NUL is kept as read, and no check accepts it.
struct line_view {
    const char* text;
    size_t len;
    bool has_nul;
};

// A line that holds a NUL is kept as read but for its end, which becomes one line feed as in
// every other line. `line` has room for one byte more than `len`.
line_view with_line_feed(char* line, std::size_t len) {
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        --len;
    }
    line[len++] = '\n';
    line[len] = '\0';
    return {line, len, true};
}

void echo(processor& p, const line_view& line) {
    p.rsp.put(line.text, line.len);
}

void note_count(processor& p, const char* line) {
    if (p.record.compare != nullptr) {
        p.record.count = text_of(line + count_key.size());
    }
}

// A length header: the number of bits N is printed, checked and turned into bytes.
bool take_length(std::FILE* log, std::FILE* info, const char* name, const char* unsized, int bits,
                 int& bytes) {
    if (info != nullptr) {
        std::fprintf(info, "%s length %d\n", name, bits);
    }
    if (bits % 8 != 0) {
        std::fprintf(log, unsized, bits);
        return false;
    }
    if (bits < 0) {
        std::fprintf(log, "Invalid %s length %d\n", name, bits);
        return false;
    }
    bytes = bits / 8;
    return true;
}

// A group header line in STEP_HEADER; the line has been written. False on failure.
bool handle_header(processor& p, const line_view& canonical) {
    const char* line = canonical.text;
    tls_group& g = p.group;
    const header_line h = canonical.has_nul ? header_line{} : read_header(line);
    if (h.found == match::no) {
        std::fprintf(p.log(), "Invalid keyword: %s\n", line);
        return false;
    }
    if (h.found == match::out_of_range) {
        std::fprintf(p.log(), "Number out of range: %s", line);
        return false;
    }
    const int n = h.number;
    switch (h.kind) {
    case header_kind::tls_1_0:
    case header_kind::tls_1_2:
        if (std::FILE* info = p.info(); info != nullptr && h.kind == header_kind::tls_1_0) {
            std::fputs("TLS 1.0/1.1\n", info);
        } else if (info != nullptr) {
            std::fprintf(info, "TLS 1.2 shabits %d\n", n);
        }
        g.tls_version = h.kind == header_kind::tls_1_0 ? 10 : 12;
        g.sha_bits = h.kind == header_kind::tls_1_0 ? 1 : n;
        g.pms_len = g.key_block_len = 0;
        if (p.record.compare != nullptr) {
            p.record.headers[0] = text_of(line);
            p.record.headers[1].clear();
            p.record.headers[2].clear();
        }
        return true;
    case header_kind::pms_length:
        if (!take_length(p.log(), p.info(), "premaster", "premaster length not byte sized?? %d\n",
                         n, g.pms_len)) {
            return false;
        }
        break;
    case header_kind::key_block_length: {
        int len = 0;
        if (!take_length(p.log(), p.info(), "key block", "keyblock length not byte sized?? %d\n", n,
                         len)) {
            return false;
        }
        g.key_block.reset(new (std::nothrow) unsigned char[static_cast<size_t>(len)]);
        if (!g.key_block) {
            std::fprintf(p.log(), "Cannot allocate a key block of %d bytes\n", len);
            g.key_block_len = 0;
            return false;
        }
        g.key_block_len = len;
        break;
    }
    }
    if (p.record.compare != nullptr) {
        p.record.headers[h.kind == header_kind::pms_length ? 1 : 2] = text_of(line);
    }
    if (g.pms_len != 0 && g.key_block_len != 0) {
        p.step = STEP_PRE_MASTER_SECRET;
    }
    return true;
}

// One value line in steps STEP_PRE_MASTER_SECRET to STEP_CLIENT_RANDOM; it has been written.
// Derives the case whose values are all read, and compares it where answers are given. Apart
// from the reading of a value, which then stays small enough to be inlined into the loop.
bool answer_case(processor& p) {
    const derivation d = derive_tls_keys(p.prf, p.group, p.tcase, p.rsp, p.log());
    if (p.record.compare != nullptr && d != derivation::no_prf) {
        if (d == derivation::refused) {
            refuse_case(*p.record.compare, key_of(p), p.record.headers);
            p.record.compare->stopped = "the request file stops at its first refused case";
        } else {
            compare_derived(p);
        }
        if (d == derivation::not_approved) {
            mark_not_approved(*p.record.compare, key_of(p));
        }
    }
    if (d != derivation::derived && d != derivation::not_approved) {
        return false;
    }
    ++p.derived;
    p.outside += answered_outside(p.prf, p.group.tls_version, p.group.sha_bits) ? 1 : 0;
    return true;
}

bool handle_value(processor& p, const value_rule& rule, const line_view& canonical) {
    unsigned char* out = p.tcase.*rule.data;
    // A NUL reads as a character that is no hex digit. A canonical line's only line feed ends
    // it; an even count of digits before it is decoded by its length.
    const char* digits = canonical.text + rule.key.size();
    const std::size_t count = canonical.len - rule.key.size() - 1;
    const int n = canonical.has_nul ? -1
                  : count % 2 == 0
                      ? (decode_hex_digits(digits, count, out) ? static_cast<int>(count / 2) : -1)
                      : decode_hex(digits, out);
    if (rule.len == nullptr) {
        if (n < 0) {
            std::fputs("Invalid premastersecret\n", p.log());
            return false;
        }
        if (n != p.group.pms_len) {
            std::fprintf(p.log(), "Invalid len %d vs premasterlenght %d\n", n, p.group.pms_len);
            return false;
        }
    } else {
        // Compared unsigned, so a bad digit (-1) fails through the same message.
        if (static_cast<unsigned>(n) > static_cast<unsigned>(max_value_len)) {
            std::fprintf(p.log(), rule.invalid, n, max_value_len);
            return false;
        }
        p.tcase.*rule.len = n;
    }
    if (p.step == STEP_CLIENT_RANDOM && !answer_case(p)) {
        return false;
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
        std::fprintf(p.log(), "Invalid preamble item: %s\n", line);
        return false;
    case STEP_HEADER:
        if (line[0] == '[') {
            echo(p, canonical);
            return handle_header(p, canonical);
        }
        if (clean && has_key({line, canonical.len}, count_key)) {
            echo(p, canonical);
            p.step = STEP_PRE_MASTER_SECRET;
            note_count(p, line);
            return true;
        }
        std::fputs("Missing new section or COUNT =  keyword\n", p.log());
        return false;
    case STEP_TERMINATOR:
        if (is_blank(line)) {
            echo(p, canonical);
            p.step = STEP_HEADER;
            return true;
        }
        std::fputs("Missing terminator\n", p.log());
        echo(p, canonical);
        return false;
    default: {
        echo(p, canonical);
        if (p.step == STEP_PRE_MASTER_SECRET && clean && is_blank(line)) {
            return true;
        }
        const value_rule& rule = value_rules[p.step - STEP_PRE_MASTER_SECRET];
        if (has_key({line, canonical.len}, rule.key)) {
            return handle_value(p, rule, canonical);
        }
        // A group's first COUNT comes here: its headers have begun its cases.
        if (p.step == STEP_PRE_MASTER_SECRET && clean &&
            has_key({line, canonical.len}, count_key)) {
            note_count(p, line);
            return true;
        }
        std::fprintf(p.log(), "%s\n", rule.missing);
        return false;
    }
    }
}

// The value rule of a line cut by the line limit that the step expects, where the rest up to its
// line end holds more than white space; null for any other line (a comment, a header, a COUNT line
// or a value whose rest is blank keeps the split reading).
const value_rule* cut_value(const processor& p, line_reader& reader, const line_view& canonical) {
    if (p.step < STEP_PRE_MASTER_SECRET || p.step > STEP_CLIENT_RANDOM || canonical.has_nul) {
        return nullptr;
    }
    const value_rule& rule = value_rules[p.step - STEP_PRE_MASTER_SECRET];
    return has_key({canonical.text, canonical.len}, rule.key) && reader.rest_holds_text() ? &rule
                                                                                          : nullptr;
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

int process_request(const tls_prf_set& prf, const char* req_path, const char* rsp_path,
                    const request_run& run) {
    std::FILE* const log = run.log;
    if (req_path == nullptr || *req_path == '\0') {
        std::fputs("No req file\n", log);
        return -1;
    }
    // A large read buffer: few system calls per case. Declared before the file, which is closed
    // before the buffer goes.
    char read_buffer[stream_buffer_size];
    const file_ptr req(open_text({req_path, run.request_text}));
    if (!req) {
        std::fprintf(log, "Cannot open file: %s, %s\n", req_path, std::strerror(errno));
        return -1;
    }
    // Read in blocks straight into the buffer, past the stream's own.
    std::setvbuf(req.get(), nullptr, _IONBF, 0);
    line_reader reader(req.get(), read_buffer, stream_buffer_size);
    std::string derived;
    if (rsp_path == nullptr) {
        derived = req_path;
        if (!derive_response_path(derived)) {
            std::fprintf(log, "Cannot derive response file name from: %s\n", req_path);
            return -1;
        }
        rsp_path = derived.c_str();
    }
    if (std::string_view(rsp_path).ends_with(".req")) {
        std::fprintf(log, "Response file name ends in .req: %s\n", rsp_path);
        return -1;
    }
    if (run.request_text == nullptr && names_same_file(req_path, rsp_path)) {
        std::fprintf(log, "Request and response are the same file: %s\n", rsp_path);
        return -1;
    }
    if (run.list != nullptr && names_same_file(run.list, rsp_path)) {
        std::fprintf(log, "Request list and response are the same file: %s\n", rsp_path);
        return -1;
    }
    if (run.expected != nullptr && names_same_file(run.expected, rsp_path)) {
        std::fprintf(stderr, "Response and expected results are the same file: %s\n", rsp_path);
        return -1;
    }
    response_file rsp;
    // The response is gathered by the processor and handed on in large pieces, which the stream
    // writes past its own buffer.
    if (const int err = open_response(rsp, rsp_path); err != 0) {
        std::fprintf(log, "Cannot open file: %s, %s\n", rsp_path, std::strerror(err));
        return -1;
    }

    // Each line is read in place behind its trace prefix, so that the trace is one piece, and
    // grows by at most three characters when made canonical.
    static constexpr char trace_prefix[] = "step=0 ibuf=";
    constexpr size_t prefix_len = sizeof trace_prefix - 1;
    char traced[prefix_len + line_capacity + 3];
    std::memcpy(traced, trace_prefix, prefix_len);
    char* const line = traced + prefix_len;
    char scratch[line_capacity];
    processor p(prf, rsp.stream.get(), log, run,
                is_open_file(fileno(rsp.stream.get()), fileno(log)));
    int result = 0;
    for (std::size_t read = 0; (read = reader.next(line)) != 0;) {
        const bool has_nul = reader.has_nul(line, read);
        const bool cut = line_reader::cut(line, read);
        const line_view canonical =
            has_nul ? with_line_feed(line, read)
                    : line_view{line, normalize_line(scratch, line, read), false};
        if (!run.messages_only) {
            traced[5] = static_cast<char>('0' + p.step);
            p.trace.put(traced, prefix_len + canonical.len);
        }
        if (const value_rule* value = cut ? cut_value(p, reader, canonical) : nullptr) {
            // Derived with its value cut short, a case would be answered wrong: the file fails
            // there, the line written as every line before it.
            echo(p, canonical);
            std::fprintf(p.log(), "Value cut by the %zu-character line limit: %.*s\n",
                         line_capacity - 1, static_cast<int>(value->key.size() - 3),
                         canonical.text);
            result = 1;
            break;
        }
        const std::size_t writes = p.rsp.writes();
        const bool ok = handle_line(p, canonical);
        // Gathered text goes out a buffer at a time; its first failure is noted as it comes.
        if (p.rsp.writes() != writes) {
            note_write_errors(rsp);
        }
        if (!ok) {
            result = 1;
            break;
        }
    }
    // The cases after the line it stopped at were never tried.
    if (result == 1 && run.compare != nullptr && run.compare->stopped.empty()) {
        run.compare->stopped = "the request file stops at a fault of its format";
    }
    if (result == 0 && std::ferror(req.get()) != 0) {
        std::fprintf(p.log(), "Cannot read file: %s, %s\n", req_path, std::strerror(errno));
        p.rsp.drop();
        discard_response(rsp);
        return -1;
    }
    // Cut off inside a case, after its secret: its values end as a line of another name would
    // end them.
    if (result == 0 && p.step > STEP_PRE_MASTER_SECRET && p.step <= STEP_CLIENT_RANDOM) {
        std::fprintf(p.log(), "%s\n", value_rules[p.step - STEP_PRE_MASTER_SECRET].missing);
        result = 1;
    }
    p.rsp.flush();
    if (const int err = publish_response(rsp); err != 0) {
        std::fprintf(p.log(), "Cannot write file: %s, %s\n", rsp_path, std::strerror(err));
        return -1;
    }
    if (!run.messages_only) {
        print_answered_outside(stderr, rsp_path, p.derived, p.outside, "case");
    }
    return result;
}

} // namespace

int proc_file(const tls_prf_set& prf, const char* req_path, const char* rsp_path,
              const request_run& run) {
    // What the run holds is released on the way out, the temporary response with it.
    try {
        return process_request(prf, req_path, rsp_path, run);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", stderr);
        return -1;
    }
}

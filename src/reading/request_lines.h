// The lines of request and response files: how they are read, and the keys and group headers
// that both formats share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include <strings.h>

// A request line is read with at most 2047 characters, its line end included.
constexpr std::size_t line_capacity = 2048;

// The keys of a case's lines, in the order they come.
inline constexpr std::string_view count_key = "COUNT = ";
inline constexpr std::string_view input_keys[] = {
    "pre_master_secret = ", "serverHello_random = ", "clientHello_random = ", "server_random = ",
    "client_random = "};
inline constexpr std::string_view master_secret_key = "master_secret = ";
inline constexpr std::string_view key_block_key = "key_block = ";

// Whether `line` begins with the key, letter case ignored.
inline bool has_key(std::string_view line, std::string_view key) {
    // Keys come as written nearly always: the exact bytes are the quick test.
    return line.size() >= key.size() && (std::memcmp(line.data(), key.data(), key.size()) == 0 ||
                                         strncasecmp(line.data(), key.data(), key.size()) == 0);
}

// A canonical line's text without its line end.
std::string text_of(const char* line);

// A canonical blank line.
inline bool is_blank(const char* line) {
    return line[0] == '\n';
}

// Reads lines as fgets would (at most line_capacity - 1 bytes, through a line feed), but knows
// how many bytes each holds: a NUL is a character of its line, not its end.
class line_reader {
public:
    // Reads `in` in blocks of `size` bytes into `buffer`.
    line_reader(std::FILE* in, char* buffer, std::size_t size)
        : in_(in), buffer_(buffer), size_(size) {}

    // Copies the next line into `line`, which has room for line_capacity bytes, and ends it
    // with a NUL. Returns its length, or 0 at the end of the file or on a read error.
    std::size_t next(char* line) {
        if (!pending_.empty()) {
            return from_pending(line);
        }
        // Most lines lie whole in the block read.
        const char* from = buffer_ + begin_;
        const std::size_t room = std::min(line_capacity - 1, end_ - begin_);
        if (const auto* lf = static_cast<const char*>(std::memchr(from, '\n', room))) {
            const auto n = static_cast<std::size_t>(lf - from) + 1;
            std::memcpy(line, from, n);
            line[n] = '\0';
            begin_ += n;
            return n;
        }
        return next_slowly(line);
    }
    // Whether the line last read holds a NUL among its `len` bytes.
    bool has_nul(const char* line, std::size_t len) const {
        return nul_read_ && std::memchr(line, '\0', len) != nullptr;
    }
    // Whether a line of `len` bytes was cut by the limit: its rest comes as the next line.
    static bool cut(const char* line, std::size_t len) {
        return len == line_capacity - 1 && line[len - 1] != '\n';
    }
    // Whether the rest of a cut line, up to its line end, holds more than white space. The pieces
    // it reads are handed out by next() as they would have been.
    bool rest_holds_text();

private:
    std::size_t next_slowly(char* line);
    std::size_t from_pending(char* line);

    std::FILE* in_;
    char* buffer_;
    std::size_t size_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Whether a block read so far held a NUL: one look a block spares one a line.
    bool nul_read_ = false;
    std::deque<std::string> pending_; // pieces read ahead by rest_holds_text
};

enum class header_kind { tls_1_0, tls_1_2, pms_length, key_block_length };
enum class match { no, yes, out_of_range };

// What a group header line says: which header, and its number (the N of "SHA-N", or bits).
struct header_line {
    match found = match::no;
    header_kind kind = header_kind::tls_1_0;
    int number = 0;
};

// The group header that a canonical line is, if any: "[TLS 1.0/1.1]" (letter case ignored, later
// text too), "[TLS 1.2, SHA-N]", "[pre-master secret length = N]" or "[key block length = N]";
// the latter three scanf-style (a blank matches any run of white space, also none; N an
// optionally signed integer, after which the rest of the line does not matter).
header_line read_header(const char* line);

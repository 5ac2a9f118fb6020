/*
 * Cuts a stream into lines of bounded length through a block buffer, and recognises header lines
 * by a small table of patterns. Reading ahead loses nothing: rest_holds_text queues the pieces it
 * reads in pending_, and from_pending gives them back in the same order, so queued pieces must be
 * taken before more is read from the buffer.
 */
#include "reading/request_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <strings.h>

#include "textutil/canonical_line.h"

namespace {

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

// scanf-style: a blank matches any run of white space, also none; "%d" skips white space and
// reads an optionally signed integer, after which the rest of the line does not matter; every
// other character matches itself exactly.
match match_pattern(const char* line, const char* pattern, int& number) {
    // For "[TLS 1.2, SHA-%d]", the line "[TLS1.2,SHA-256" matches with 256: the pattern's blanks
    // may match nothing, and its closing bracket is never compared, as the number ends the match.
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
            // Tested after each digit, so the magnitude cannot overflow however long the number:
            // 2147483648 is out of range, while -2147483648 is still accepted.
            const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
            for (; *s >= '0' && *s <= '9'; ++s) {
                magnitude = magnitude * 10 + (*s - '0');
                if (magnitude > limit) {
                    return match::out_of_range;
                }
            }
            number = static_cast<int>(negative ? -magnitude : magnitude);
            // A line that ends early fails here too, since its terminator differs from every
            // pattern character, so the scan never runs past it.
            return match::yes;
        } else if (*s++ != *p) {
            return match::no;
        }
    }
    return match::yes;
}

} // namespace

std::string text_of(const char* line) {
    return {line, std::strcspn(line, "\n")};
}

// Returns the bytes stored, newline included, and 0 only when nothing is left to read. A line
// longer than line_capacity - 1 comes back in pieces, and only the last can end in a newline.
std::size_t line_reader::next_slowly(char* line) {
    std::size_t n = 0;
    while (n < line_capacity - 1) {
        if (begin_ == end_) {
            begin_ = 0;
            end_ = std::fread(buffer_, 1, size_, in_);
            // Zero stands for a read error as well as the end of the file; what was gathered so
            // far is still returned.
            if (end_ == 0) {
                break;
            }
            // Once set it stays set, as a NUL inside a line would end it early for the string
            // functions.
            nul_read_ = nul_read_ || std::memchr(buffer_, '\0', end_) != nullptr;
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

std::size_t line_reader::from_pending(char* line) {
    // Moved out first, because pop_front destroys the element. The queue must not be empty; a
    // piece holds at most line_capacity - 1 bytes, which leaves room for the terminator.
    const std::string piece = std::move(pending_.front());
    pending_.pop_front();
    std::memcpy(line, piece.data(), piece.size());
    line[piece.size()] = '\0';
    return piece.size();
}

bool line_reader::rest_holds_text() {
    bool text = false;
    for (std::string piece(line_capacity, '\0');;) {
        const std::size_t n = next_slowly(piece.data());
        if (n == 0) {
            break;
        }
        // Finding text does not end the loop: the line is read to its newline so that every piece
        // is queued.
        text = text || std::any_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                                   [](char c) { return !is_white_space(c); });
        pending_.emplace_back(piece.data(), n);
        if (piece[n - 1] == '\n') {
            break;
        }
    }
    return text;
}

header_line read_header(const char* line) {
    for (const header_rule& rule : header_rules) {
        header_line h{match::no, rule.kind, 0};
        h.found = rule.kind == header_kind::tls_1_0
                      ? (has_key(line, rule.pattern) ? match::yes : match::no)
                      : match_pattern(line, rule.pattern, h.number);
        // A number out of range also ends the search, so the caller learns which header it was;
        // number is then still 0.
        if (h.found != match::no) {
            return h;
        }
    }
    return {};
}

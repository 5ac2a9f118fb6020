// Known answers in the response format (NIST's answer file for a request, or a response the user
// trusts): each case's master secret and key block, known by its group and COUNT.
#pragma once

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "textutil/pass_count.h"

struct case_key {
    int tls_version = 0; // 10 or 12
    int sha_bits = 0;    // 1 for TLS 1.0/1.1, else the N of "SHA-N"
    int pms_bits = 0;
    int key_block_bits = 0;
    std::string count; // the COUNT line's value as it stands
    bool operator<(const case_key& o) const {
        return std::tie(tls_version, sha_bits, pms_bits, key_block_bits, count) <
               std::tie(o.tls_version, o.sha_bits, o.pms_bits, o.key_block_bits, o.count);
    }
};

struct case_answer {
    case_key key;
    std::string group; // the group's three header lines as they stand, for messages
    std::vector<unsigned char> master_secret;
    std::vector<unsigned char> key_block;
};

using case_answers = std::vector<case_answer>;

// A group as messages name it: its version, pre-master secret length and key block length
// header lines, in that order.
std::string group_text(const std::string (&headers)[3]);

// Reads and checks the whole answer file at `path`. On a fault prints "PATH:LINE: what" (or why
// it cannot be read) on standard error and returns false.
bool read_answer_file(const char* path, case_answers& answers);

// Compares every case of `ours` with the case of `theirs` of the same group and COUNT. Writes a
// line to `out` for each case whose values differ (naming the first that differs) or that has
// no such case on the other side.
pass_count compare_case_answers(const case_answers& ours, const case_answers& theirs,
                                std::FILE* out);

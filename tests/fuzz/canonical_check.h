// What every canonical line is, checked on fuzzer output; a broken invariant aborts.
#pragma once

#include <cstdlib>
#include <cstring>

#include "textutil/canonical_line.h"

inline void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// `line` ends in its one line feed; `had_equals` says whether its text held an equals sign.
inline void check_canonical(const char* line, bool had_equals) {
    const size_t len = std::strlen(line);
    check(len >= 1 && line[len - 1] == '\n');
    check(std::strchr(line, '\n') == line + len - 1); // exactly one line feed, at the end
    const char* eq = std::strchr(line, '=');
    check((eq != nullptr) == had_equals);
    if (eq == nullptr) {
        check(len == 1 || (!is_white_space(line[0]) && !is_white_space(line[len - 2])));
        return;
    }
    // The first equals sign is the separator's: one blank on each side, and no other white
    // space there or at the line's ends.
    check(eq > line && eq[-1] == ' ' && eq[1] == ' ');
    const char* name_end = eq - 1;
    const char* value = eq + 2;
    check(name_end == line || (!is_white_space(line[0]) && !is_white_space(name_end[-1])));
    check(*value == '\n' || (!is_white_space(*value) && !is_white_space(line[len - 2])));
}

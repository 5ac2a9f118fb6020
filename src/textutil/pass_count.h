// How many tests agreed with their known answers, as both formats report it.
#pragma once

#include <cstdio>

struct pass_count {
    int passed = 0;
    int failed = 0;
};

inline pass_count& operator+=(pass_count& a, const pass_count& b) {
    a.passed += b.passed;
    a.failed += b.failed;
    return a;
}

// "N passed, M failed" and a line end.
inline void print_pass_count(std::FILE* out, const pass_count& c) {
    std::fprintf(out, "%d passed, %d failed\n", c.passed, c.failed);
}

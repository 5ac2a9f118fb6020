// How many tests agreed with their known answers, as both formats report it.
#pragma once

#include <cstdio>

struct pass_count {
    int passed = 0;
    int failed = 0;
    // Tests answered outside the module under test (the TLS 1.0/1.1 PRF), which a check of the
    // module counts apart: neither passed nor failed.
    int outside = 0;
};

inline pass_count& operator+=(pass_count& a, const pass_count& b) {
    a.passed += b.passed;
    a.failed += b.failed;
    a.outside += b.outside;
    return a;
}

// "N passed, M failed" and a line end: what the module answered.
inline void print_pass_count(std::FILE* out, const pass_count& c) {
    std::fprintf(out, "%d passed, %d failed\n", c.passed, c.failed);
}

// What the tool answered outside the module, below a comparison of the tool's answers (which
// counts them as any other): "N of them answered outside the module under test (TLS 1.0/1.1
// PRF)", or nothing.
inline void print_outside_count(std::FILE* out, const pass_count& c) {
    if (c.outside > 0) {
        std::fprintf(out,
                     "%d of them answered outside the module under test (the TLS 1.0/1.1 PRF)\n",
                     c.outside);
    }
}

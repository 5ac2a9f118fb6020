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

// The words of what the tool answered outside the module.
inline constexpr char outside_words[] =
    "of them answered outside the module under test (the TLS 1.0/1.1 PRF)";

// Below a comparison of the tool's answers (which counts them as any other): "N of them answered
// outside the module under test (the TLS 1.0/1.1 PRF)", or nothing.
inline void print_outside_count(std::FILE* out, const pass_count& c) {
    if (c.outside > 0) {
        std::fprintf(out, "%d %s\n", c.outside, outside_words);
    }
}

// Beside a file the tool answered, so that its answers are never taken for the module's: "FILE:
// T tests, N of them answered outside ...", or nothing. `what`: "test", "case".
inline void print_answered_outside(std::FILE* out, const char* file, int total, int outside,
                                   const char* what) {
    if (outside > 0) {
        std::fprintf(out, "%s: %d %s%s, %d %s\n", file, total, what, total == 1 ? "" : "s", outside,
                     outside_words);
    }
}

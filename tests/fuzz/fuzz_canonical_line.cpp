// Canonical lines and hex decoding on arbitrary bytes, with the invariants their callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "canonical_check.h"
#include "textutil/canonical_line.h"

namespace {

// The canonical form built the plain way, with strings, to hold the optimised one against.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\n\v\f\r");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t\n\v\f\r") - b + 1);
}

std::string plain_canonical(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return trimmed(line) + "\n";
    }
    return trimmed(line.substr(0, eq)) + " = " + trimmed(line.substr(eq + 1)) + "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line as the processor reads it: at most 2047 bytes, up to and with its first line feed.
    size_t n = 0;
    while (n < size && n < 2047 && data[n] != '\0' && (n == 0 || data[n - 1] != '\n')) {
        ++n;
    }
    std::vector<char> line(n + 4, '\x7f');
    std::vector<char> scratch(n + 1);
    std::memcpy(line.data(), data, n);
    line[n] = '\0';
    const bool had_equals = std::memchr(line.data(), '=', n) != nullptr;
    const std::string before(line.data());
    normalize_line(scratch.data(), line.data());
    check(line.data() == plain_canonical(before));
    check(std::strlen(line.data()) <= n + 3);
    check_canonical(line.data(), had_equals);

    // Any digit string: nothing written beyond (L + 1) / 2 bytes.
    std::vector<char> digits(size + 1);
    std::memcpy(digits.data(), data, size);
    digits[size] = '\0';
    const size_t cap = (std::strlen(digits.data()) + 1) / 2;
    std::vector<unsigned char> out(cap + 16, 0xa5);
    const int r = decode_hex(digits.data(), out.data());
    check(r >= -1 && (r < 0 || static_cast<size_t>(r) <= cap));
    for (size_t i = cap; i < out.size(); ++i) {
        check(out[i] == 0xa5);
    }
    return 0;
}

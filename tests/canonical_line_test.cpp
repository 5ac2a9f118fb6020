/*
 * Tests the in-place rewriting of a text line into canonical form and the decoding of hex digits
 * into bytes. Tables of literal cases pair an input with its expected result, and one exhaustive
 * test compares the digit decoder with the standard library. The caller supplies the buffers, so
 * the tests also pin how much room a function may use: sizes follow from the input length, and the
 * hex tests fill the output with 0xee to reveal writes where none are allowed.
 */
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textutil/canonical_line.h"

namespace {

// Copies the input with its NUL into a buffer of length plus 4, rewrites it there and returns the
// text up to the first NUL. "name=value" has 10 characters and becomes 13 plus a NUL, which fills
// all 14 bytes.
std::string normalized(const std::string& in) {
    std::vector<char> line(in.size() + 4, '\x55');
    std::vector<char> scratch(in.size() + 1);
    std::memcpy(line.data(), in.c_str(), in.size() + 1);
    normalize_line(scratch.data(), line.data());
    return line.data();
}

struct normalize_case {
    const char* in;
    const char* out;
};

TEST(NormalizeLine, CanonicalForms) {
    const normalize_case cases[] = {
        {"COUNT = 0\r\n", "COUNT = 0\n"},
        {"pre_master_secret=0a1b\n", "pre_master_secret = 0a1b\n"},
        {"  pre_master_secret \t= \t0a1b \r\n", "pre_master_secret = 0a1b\n"},
        {"name=value", "name = value\n"},
        {"[TLS 1.0/1.1]\r\n", "[TLS 1.0/1.1]\n"},
        {"[pre-master secret length=384]\r\n", "[pre-master secret length = 384]\n"},
        {"   # indented\r\n", "# indented\n"},
        {"#a=b\r\n", "#a = b\n"},
        {"\r\n", "\n"},
        {"\n", "\n"},
        {" \t\r\n", "\n"},
        {"\r\n\r\n", "\n"},
        {"", "\n"},
        {"a = b = c\r\n", "a = b = c\n"},
        {"a==b\r\n", "a = =b\n"},
        {"name =\r\n", "name = \n"},
        {"name=", "name = \n"},
        {"name=\t\r\n", "name = \n"},
        {"= value\r\n", " = value\n"},
        {"=value", " = value\n"},
        {"=", " = \n"},
        {"  \t = \t \r\n", " = \n"},
        {"na me = a  b \r\n", "na me = a  b\n"},
        {"name = x\r\r\n", "name = x\n"},
        {"  name\v = x\f\r\n", "name = x\n"},
        {"\xA0name\xA0=\xA0value\xA0\r\n", "\xA0name\xA0 = \xA0value\xA0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized(c.in), c.out)
            << "input: " << testing::PrintToString(std::string(c.in));
    }
}

TEST(NormalizeLine, WorstCaseGrowthFitsTheStatedCapacity) {
    // 'a=b' without a line end grows by three characters plus its NUL: exactly len + 4 bytes.
    char line[7] = {'a', '=', 'b', '\0', 'x', 'x', 'x'};
    char scratch[4];
    normalize_line(scratch, line);
    // The explicit length 7 makes the comparison cover the terminating NUL as well.
    EXPECT_EQ(std::string(line, 7), std::string("a = b\n\0", 7));
}

struct hex_case {
    const char* digits;
    // Number of bytes decoded, or -1 for rejected input. With an odd digit count the first digit
    // fills a byte alone, so "abc" gives 0a bc and 2.
    int result;
    std::vector<unsigned char> bytes;
};

TEST(DecodeHex, ResultsAndBytes) {
    const hex_case cases[] = {
        {"", 0, {}},
        {"\n", 0, {}},
        {"7", 1, {0x07}},
        {"7\n", 1, {0x07}},
        {"ab", 1, {0xab}},
        {"AB\n", 1, {0xab}},
        {"aB\n", 1, {0xab}},
        {"abc", 2, {0x0a, 0xbc}},
        {"abc\n", 2, {0x0a, 0xbc}},
        {"abcd", 2, {0xab, 0xcd}},
        {"abcd\n", 2, {0xab, 0xcd}},
        {"12345\n", 3, {0x01, 0x23, 0x45}},
        {"0123456789abcdefABCDEF\n",
         11,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef}},
        {"g", -1, {}},
        {"ag\n", -1, {}},
        {"abcg\n", -1, {}},
        {" abcd\n", -1, {}},
        {"abcd \n", -1, {}},
        {"ab cd\n", -1, {}},
        {"0x12\n", -1, {}},
        {"-1\n", -1, {}},
        {"abcd\r\n", -1, {}},
        {"abc\r\n", -1, {}},
        {"abcd\n\n", -1, {}},
    };
    for (const auto& c : cases) {
        const std::string digits = c.digits;
        // Guard bytes past the stated capacity must survive.
        const size_t capacity = (digits.size() + 1) / 2;
        std::vector<unsigned char> out(capacity + 8, 0xee);
        const int n = decode_hex(c.digits, out.data());
        SCOPED_TRACE(testing::PrintToString(digits));
        EXPECT_EQ(n, c.result);
        // Success must leave every byte from n on untouched, even inside the capacity: "\n" has
        // capacity 1 but result 0. After a rejection, bytes within the capacity may have changed,
        // so only the loop below applies.
        if (n >= 0) {
            EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + n), c.bytes);
            for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) {
                EXPECT_EQ(out[i], 0xee) << "byte " << i << " written";
            }
        }
        for (size_t i = capacity; i < out.size(); ++i) {
            EXPECT_EQ(out[i], 0xee) << "byte " << i << " beyond capacity";
        }
    }
}

// Every byte value at every place of a value long enough for the 16-digit steps and a tail,
// against std::isxdigit and std::stoul.
TEST(DecodeHexDigits, EveryCharacterAtEveryPlace) {
    // 34 digits make two steps of 16 and a tail of 2, or 17 bytes of output.
    const std::string base = "0123456789abcdefABCDEF0123456789aF";
    for (size_t place = 0; place < base.size(); ++place) {
        for (int c = 0; c < 256; ++c) {
            std::string digits = base;
            // The length is passed separately, so a NUL placed here must be rejected as a
            // non-digit, not taken as the end.
            digits[place] = static_cast<char>(c);
            std::vector<unsigned char> out(digits.size() / 2 + 8, 0xee);
            const bool ok = decode_hex_digits(digits.data(), digits.size(), out.data());
            SCOPED_TRACE(testing::Message() << "place " << place << " byte " << c);
            ASSERT_EQ(ok, std::isxdigit(c) != 0);
            if (ok) {
                for (size_t i = 0; i < digits.size() / 2; ++i) {
                    ASSERT_EQ(out[i], std::stoul(digits.substr(2 * i, 2), nullptr, 16)) << i;
                }
            }
            // Checked after a rejection too: the 8 bytes past the 17 must never change.
            for (size_t i = digits.size() / 2; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0xee) << "byte " << i << " written";
            }
        }
    }
}

} // namespace

/*
 * Checks the hex writers against literals and snprintf: print_hex_value through a temporary file
 * that printed reads back, and put_hex_digits in a buffer with room to spare, where the returned
 * end and the bytes behind it show how far it wrote.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textutil/value_output.h"

namespace {

std::string printed(const char* name, const std::vector<unsigned char>& bytes, int count) {
    // Closing a tmpfile also deletes it, and the unique_ptr does so when the function returns. The
    // rewind below is needed between writing and reading the same stream.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    print_hex_value(name, bytes.data(), count, f.get());
    std::rewind(f.get());
    std::string out;
    for (int c; (c = std::fgetc(f.get())) != EOF;) {
        out += static_cast<char>(c);
    }
    return out;
}

TEST(PrintHexValue, LowercaseTwoDigitsPerByteThenCrLf) {
    EXPECT_EQ(printed("v", {0x00, 0x0a, 0xff}, 3), "v = 000aff\r\n");
    EXPECT_EQ(printed("key_block", {}, 0), "key_block = \r\n");
    // A negative count prints like zero: the name and the line end, no digits.
    EXPECT_EQ(printed("x", {0x12}, -5), "x = \r\n");
    // Names of any length, around the room the writer keeps for one.
    for (const size_t len : {60U, 4092U, 4093U, 4094U, 5000U}) {
        const std::string name(len, 'n');
        EXPECT_EQ(printed(name.c_str(), {0xab}, 1), name + " = ab\r\n") << len;
    }
}

TEST(PrintHexValue, EveryLengthGivesTwiceAsManyDigitsOnOneLine) {
    // Lengths around the sixteen-byte steps and the writer's pieces included.
    for (const int n : {1, 15, 16, 17, 47, 48, 2046, 2047, 2048, 4095, 5000}) {
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        std::string digits;
        for (int i = 0; i < n; ++i) {
            // 37 is odd, so any 256 bytes in a row all differ and a swapped or repeated byte
            // shows; i = 7 gives 264, stored as 08.
            bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + 5);
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", bytes[static_cast<size_t>(i)]);
            digits += pair;
        }
        EXPECT_EQ(printed("k", bytes, n), "k = " + digits + "\r\n") << n;
    }
}

// Every byte value at every place of a run long enough for the sixteen-byte steps and a tail,
// in both cases, against snprintf.
TEST(PutHexDigits, EveryByteAtEveryPlaceInBothCases) {
    for (const bool upper : {false, true}) {
        // 37 bytes are two steps of sixteen and a tail of five.
        for (size_t place = 0; place < 37; ++place) {
            for (int b = 0; b < 256; ++b) {
                std::vector<unsigned char> bytes(37);
                for (size_t i = 0; i < bytes.size(); ++i) {
                    bytes[i] = static_cast<unsigned char>(i * 73 + 11);
                }
                bytes[place] = static_cast<unsigned char>(b);
                std::string expected;
                for (const unsigned char c : bytes) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", c);
                    expected += pair;
                }
                // The 74 digits are followed by four guard characters: an overrun or a terminating
                // zero would change the "####".
                std::string out(2 * bytes.size() + 4, '#');
                const char* end = put_hex_digits(bytes.data(), bytes.size(), out.data(), upper);
                ASSERT_EQ(end, out.data() + 2 * bytes.size());
                ASSERT_EQ(out, expected + "####") << "place " << place << " byte " << b;
            }
        }
    }
}

} // namespace

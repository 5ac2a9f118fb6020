// The one writer of the tool's JSON documents never prints a number kept as its text in the JSON
// library's form of binary data.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "acvp/vector_set.h"
#include "acvpjson/json_text.h"

namespace {

TEST(JsonWriter, RawNumberIsNeverWrittenAsBinaryData) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(f);
    const ordered_json plain = {{"a", ordered_json::array({1, "x"})}};
    put_json(plain, f.get());
    std::fflush(f.get());
    const long plain_size = std::ftell(f.get());
    EXPECT_EQ(plain_size, static_cast<long>(plain.dump(2).size() + 1));
    // Deep in a document as at its top: refused, nothing written.
    for (const ordered_json& doc :
         {ordered_json{{"a", ordered_json::array({1, raw_number("1.10")})}}, raw_number("-0")}) {
        EXPECT_THROW(put_json(doc, f.get()), std::logic_error);
        std::fflush(f.get());
        EXPECT_EQ(std::ftell(f.get()), plain_size);
    }
}

} // namespace

// The tool's JSON: a number kept as its text is a type of its own, read as nothing but itself and
// written as nothing but its text.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "acvpjson/acvp_json.h"
#include "acvpjson/json_writer.h"
#include "textutil/memory_stream.h"

namespace {

const char* const raw_texts[] = {"1.5e3", "-0", "12345678901234567890123", "1E-400", "0.10"};

TEST(JsonDocument, RawNumbersAreCarriedAsTheirText) {
    std::string text = "{";
    for (std::size_t i = 0; i < std::size(raw_texts); ++i) {
        text += "\"r" + std::to_string(i) + "\": " + raw_texts[i] + ", ";
    }
    text += "\"big\": 18446744073709551615, \"low\": -9223372036854775808, \"n\": 7}";
    const json_document doc = parse_json_file(text);
    for (std::size_t i = 0; i < std::size(raw_texts); ++i) {
        const std::string key = "r" + std::to_string(i);
        SCOPED_TRACE(key);
        const json_value& v = field(doc.dom, key.c_str(), "");
        EXPECT_TRUE(is_raw_number(v));
        EXPECT_EQ(raw_number_text(doc, v), raw_texts[i]);
        // Never an integer, never a string.
        EXPECT_FALSE(v.IsInt64() || v.IsUint64() || v.IsString());
        try {
            integer_field(doc.dom, key.c_str(), "");
            ADD_FAILURE() << "read as an integer";
        } catch (const acvp_error& e) {
            EXPECT_STREQ(e.what(), "not an integer");
            EXPECT_EQ(e.pointer, "/" + key);
        }
        EXPECT_THROW(string_field(doc.dom, key.c_str(), ""), acvp_error);
    }
    EXPECT_EQ(integer_field(doc.dom, "low", ""), INT64_MIN);
    EXPECT_EQ(integer_field(doc.dom, "n", ""), 7);
    EXPECT_THROW(integer_field(doc.dom, "big", ""), acvp_error);

    // Written back from its document, every number is its text as it was read.
    memory_stream out;
    json_writer w(out.get());
    w.value(doc.dom, &doc);
    w.finish();
    std::string expected = "{\n";
    for (std::size_t i = 0; i < std::size(raw_texts); ++i) {
        expected += "  \"r" + std::to_string(i) + "\": " + raw_texts[i] + ",\n";
    }
    expected +=
        "  \"big\": 18446744073709551615,\n  \"low\": -9223372036854775808,\n  \"n\": 7\n}\n";
    EXPECT_EQ(out.text(), expected);
}

// Without its document, a raw number is written as nothing: the writer refuses the value.
TEST(JsonDocument, RawNumberWithoutItsDocumentIsRefused) {
    const json_document doc = parse_json_file("[1, [2, 1.10]]");
    memory_stream out;
    EXPECT_THROW(put_json(doc.dom, out.get()), std::logic_error);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(json_text_of(doc.dom[0]), "1\n");
}

// A control character of a long string is escaped wherever it stands: the library's 16-byte scan
// of a string would let 0x1a to 0x1f through.
TEST(JsonDocument, ControlCharactersOfLongStringsAreEscaped) {
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char c : {'\x1a', '\x1f', '\x01'}) {
            std::string text(40, 'k');
            text[at] = c;
            const json_document doc = parse_json_file("[\"" + std::string(at, 'k') + "\\u00" +
                                                      (c == '\x01'   ? "01"
                                                       : c == '\x1a' ? "1a"
                                                                     : "1f") +
                                                      std::string(39 - at, 'k') + "\"]");
            const std::string written = json_text_of(doc.dom);
            SCOPED_TRACE(at);
            EXPECT_EQ(written.find(c), std::string::npos);
            EXPECT_EQ(parse_json_file(written).dom[0].GetStringLength(), 40U);
        }
    }
}

} // namespace

// JSON as the tool holds it: the JSON library's document, read in place over the file's own text,
// in which a number that is no 64-bit integer is kept as its text, a type of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

// A fault in a JSON file: where it is, as a JSON Pointer ("" for the file as a whole), and what.
struct acvp_error : std::runtime_error {
    acvp_error(std::string where, const std::string& what)
        : std::runtime_error(what), pointer(std::move(where)) {}
    std::string pointer;
};

using json_value = rapidjson::Value;
using json_allocator = rapidjson::Document::AllocatorType;

// Bytes that a text's buffer should have spare past its end, so that reading it copies nothing:
// the reader's scans read whole aligned blocks of 16 bytes, up to 15 past the NUL that ends it.
constexpr std::size_t json_text_slack = 16;

// Deepest nesting of arrays and objects taken anywhere in a file.
constexpr std::size_t max_json_depth = 64;

// A file's JSON. Its strings point into `text`, which the document holds for as long as it lives
// (apart, so that a move of the document keeps it in place). A number kept as its text (a fraction,
// an exponent, -0, more digits than 64 bits hold) stands in the document as a NaN, which no JSON
// text holds and the library's writer refuses; its text is in `raw_numbers`, by the NaN's index.
// A raw number is written only through its own document (raw_number_text), and no value is
// copied from one document into another: the index could not mean the same there.
struct json_document {
    std::unique_ptr<std::string> text;
    rapidjson::Document dom;
    std::vector<std::string_view> raw_numbers;
    // The raw numbers' texts where the document holds no text of its own (read as a stream).
    std::deque<std::string> number_texts;
    // The values whose strings a reader has decoded in place, in `text` itself: read again, they
    // would be other text, so they are read once.
    std::vector<const json_value*> decoded = {};
};

// Reads `text`. Throws acvp_error: for text that is not JSON (the reader's words, with the line
// and column of the place: "line 1, column 12: ..."), and with the JSON Pointer of the place for
// a key given twice in one object (at its second place) and for nesting deeper than
// max_json_depth. A leading UTF-8 byte order mark is passed over.
json_document read_json_text(std::string text);

// Where a test of a vector set stands in a file read as a stream: the element of the file's
// array that holds its set (0 for a bare vector set), its group's place and its own, and its set's
// vsId where that came before the set's tests.
struct streamed_place {
    std::size_t set = 0;
    std::size_t group = 0;
    std::size_t test = 0;
    std::optional<std::int64_t> vs_id;
};

// What a reading as a stream hands the tests of its vector sets to (each object in the array
// "tests" of an object in the array "testGroups" of a vector set), so that no test need be held
// longer than its own reading: a test it takes is read into a document of its own and handed
// over, and stands in the file's document as an empty object.
class test_sink {
public:
    test_sink() = default;
    test_sink(const test_sink&) = delete;
    test_sink& operator=(const test_sink&) = delete;
    virtual ~test_sink() = default;
    // Whether it takes the test at `at`, asked as the test begins.
    virtual bool takes_test(const streamed_place& at) = 0;
    // The test, whole, read as every other value is (its raw numbers in the file's document).
    virtual void take_test(const json_value& test, const streamed_place& at) = 0;
};

// Reads the JSON of `in` as it comes, without holding its text: the same checks and the same
// words as read_json_text, its strings and raw numbers copied into the document, the tests that
// `sink` (where there is one) takes handed to it. Throws std::system_error where the file cannot
// be read.
json_document read_json_stream(std::FILE* in, test_sink* sink);

// Whether `v` is a number kept as its text, and that text.
inline bool is_raw_number(const json_value& v) {
    return v.IsDouble();
}
std::optional<std::string_view> raw_number_text(const json_document& doc, const json_value& v);

// Building a document: values made in `alloc`, which owns them. Keys are the tool's own
// literals, which outlive every document.
struct json_build {
    json_allocator& alloc;

    json_value text(std::string_view s) const {
        return json_value(s.data(), static_cast<rapidjson::SizeType>(s.size()), alloc);
    }
    json_value& add(json_value& object, const char* key, json_value&& v) const {
        object.AddMember(rapidjson::StringRef(key), v, alloc);
        return (object.MemberEnd() - 1)->value;
    }
    json_value& add(json_value& object, const char* key, std::string_view s) const {
        return add(object, key, text(s));
    }
    json_value& add(json_value& object, const char* key, std::int64_t n) const {
        return add(object, key, json_value(n));
    }
    json_value& push(json_value& array, json_value&& v) const {
        array.PushBack(v, alloc);
        return array[array.Size() - 1];
    }
    json_value& push(json_value& array, std::string_view s) const { return push(array, text(s)); }
};

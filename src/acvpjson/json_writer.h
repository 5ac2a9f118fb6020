// The tool's one JSON writer: the JSON library's pretty form with an indent of 2, made in memory
// and handed to a stream a piece at a time, so that no file is held whole as text. Every file the
// tool writes comes from it, a value held in a document or one written as it is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "acvpjson/json_document.h"

class json_writer {
public:
    // Writes to `stream`; write errors stay on it, for its owner to find.
    explicit json_writer(std::FILE* stream);
    json_writer(const json_writer&) = delete;
    json_writer& operator=(const json_writer&) = delete;

    void start_object() { w_.StartObject(); }
    void end_object() {
        w_.EndObject();
        pass_on(piece);
    }
    void start_array() { w_.StartArray(); }
    void end_array() { w_.EndArray(); }
    // One of the tool's own keys, letters alone, which hold nothing to escape.
    void key(std::string_view own);
    void text(std::string_view s) { put_text(s, false); }
    void integer(std::int64_t n) { w_.Int64(n); }
    void boolean(bool b) { w_.Bool(b); }
    // Bytes as an upper-case hex string.
    void hex(const unsigned char* bytes, std::size_t len);
    // A held value, its raw numbers as their text in `source` (the document that holds them).
    // Throws std::logic_error for a raw number without its document.
    void value(const json_value& v, const json_document* source = nullptr);
    // The line end after the top value, and everything to the stream.
    void finish();

private:
    static constexpr std::size_t piece = 1 << 16;
    void pass_on(std::size_t at_least);
    void put_text(std::string_view s, bool key);

    std::FILE* stream_;
    rapidjson::StringBuffer text_;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w_;
};

// Writes `v` whole as every JSON file is written, with a line end.
void put_json(const json_value& v, std::FILE* stream);
// The same as text.
std::string json_text_of(const json_value& v);

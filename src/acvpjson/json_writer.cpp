#include "acvpjson/json_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "textutil/memory_stream.h"
#include "textutil/value_output.h"

json_writer::json_writer(std::FILE* stream) : stream_(stream), w_(text_) {
    w_.SetIndent(' ', 2);
}

void json_writer::pass_on(std::size_t at_least) {
    if (text_.GetSize() >= at_least) {
        fwrite_unlocked(text_.GetString(), 1, text_.GetSize(), stream_);
        text_.Clear();
    }
}

void json_writer::finish() {
    text_.Put('\n');
    pass_on(0);
}

void json_writer::key(std::string_view own) {
    // The writer puts what leads a key, as for any string; the key goes straight into its text.
    w_.RawValue("", 0, rapidjson::kStringType);
    char* out = text_.Push(own.size() + 2);
    *out++ = '"';
    std::memcpy(out, own.data(), own.size());
    out[own.size()] = '"';
}

void json_writer::hex(const unsigned char* bytes, std::size_t len) {
    // Hex holds nothing to escape: the writer puts what leads a value, the digits go straight
    // into its text.
    w_.RawValue("", 0, rapidjson::kStringType);
    char* out = text_.Push(2 * len + 2);
    *out++ = '"';
    *put_hex_digits(bytes, len, out, true) = '"';
}

void json_writer::put_text(std::string_view s, bool key) {
    // The library's escapes are the tool's, but for control characters without a short form,
    // which the tool has always written with lower-case digits, and which the library's scan
    // of a long string can miss.
    const bool short_escapes_only = std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\b' && u != '\t' && u != '\n' && u != '\f' && u != '\r';
    });
    const auto len = static_cast<rapidjson::SizeType>(s.size());
    if (short_escapes_only) {
        if (key) {
            w_.Key(s.data(), len);
        } else {
            w_.String(s.data(), len);
        }
        return;
    }
    // Escaped here: the library's 16-byte scan would let bytes from 0x1a to 0x1f through as
    // they are (RapidJSON 1.1 looks for bytes below 0x1a there).
    std::string text = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (u < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                text += escape;
            } else {
                text += c;
            }
        }
    }
    text += '"';
    w_.RawValue(text.data(), text.size(), rapidjson::kStringType);
}

void json_writer::value(const json_value& v, const json_document* source) {
    switch (v.GetType()) {
    case rapidjson::kNullType:
        w_.Null();
        break;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        w_.Bool(v.GetBool());
        break;
    case rapidjson::kNumberType: {
        if (v.IsInt64()) {
            w_.Int64(v.GetInt64());
            break;
        }
        if (v.IsUint64()) {
            w_.Uint64(v.GetUint64());
            break;
        }
        // No document holds a double but as a raw number.
        const std::optional<std::string_view> raw =
            source != nullptr ? raw_number_text(*source, v) : std::nullopt;
        if (!raw) {
            throw std::logic_error("a number kept as its text reached the writer without it");
        }
        w_.RawValue(raw->data(), raw->size(), rapidjson::kNumberType);
        break;
    }
    case rapidjson::kStringType:
        put_text({v.GetString(), v.GetStringLength()}, false);
        break;
    case rapidjson::kArrayType:
        w_.StartArray();
        for (const json_value& element : v.GetArray()) {
            value(element, source);
        }
        w_.EndArray();
        break;
    case rapidjson::kObjectType:
        w_.StartObject();
        for (const auto& member : v.GetObject()) {
            put_text({member.name.GetString(), member.name.GetStringLength()}, true);
            value(member.value, source);
        }
        w_.EndObject();
        break;
    }
    pass_on(piece);
}

void put_json(const json_value& v, std::FILE* stream) {
    json_writer w(stream);
    w.value(v);
    w.finish();
}

std::string json_text_of(const json_value& v) {
    memory_stream text;
    put_json(v, text.get());
    return std::string(text.text());
}

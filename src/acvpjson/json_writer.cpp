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
    // which the tool has always written with lower-case digits.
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
    rapidjson::StringBuffer escaped;
    rapidjson::Writer<rapidjson::StringBuffer> one(escaped);
    one.String(s.data(), len);
    std::string text(escaped.GetString(), escaped.GetSize());
    // The library's \u00XX, the only escape with letters in its digits, in lower case.
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) {
        if (text[at + 1] == 'u') {
            std::transform(text.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                           text.begin() + static_cast<std::ptrdiff_t>(at) + 6,
                           text.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                           [](char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c; });
        }
    }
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

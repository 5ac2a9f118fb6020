#include "acvpjson/acvp_json.h"

#include <cstdint>
#include <cstdio>

#include "textutil/value_output.h"

// The pointer of `key` in the object at `at`.
std::string place(std::string_view at, const char* key) {
    std::string p(at);
    p += '/';
    p += key;
    return p;
}

const json_value* member(const json_value& object, const char* key) {
    // The library reads any value as an object when asked for a member: never ask another.
    if (!object.IsObject()) {
        return nullptr;
    }
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const json_value& object_at(const json_value& array, std::size_t i) {
    const json_value& v = array[static_cast<rapidjson::SizeType>(i)];
    if (!v.IsObject()) {
        throw acvp_error("", "not an object");
    }
    return v;
}

const json_value& field(const json_value& object, const char* key, std::string_view at) {
    if (!object.IsObject()) {
        throw acvp_error(std::string(at), "not an object");
    }
    const json_value* v = member(object, key);
    if (v == nullptr) {
        throw acvp_error(place(at, key), "missing");
    }
    return *v;
}

std::int64_t integer_field(const json_value& object, const char* key, std::string_view at) {
    const json_value& v = field(object, key, at);
    if (v.IsInt64()) {
        return v.GetInt64();
    }
    throw acvp_error(place(at, key), v.IsUint64() ? "out of range" : "not an integer");
}

std::string_view string_field(const json_value& object, const char* key, std::string_view at) {
    const json_value& v = field(object, key, at);
    if (!v.IsString()) {
        throw acvp_error(place(at, key), "not a string");
    }
    return text_of(v);
}

const json_value& array_field(const json_value& object, const char* key, std::string_view at) {
    const json_value& v = field(object, key, at);
    if (!v.IsArray()) {
        throw acvp_error(place(at, key), "not an array");
    }
    return v;
}

json_document parse_json_file(std::string text) {
    if (text.empty()) {
        throw acvp_error("", "empty file");
    }
    return read_json_text(std::move(text));
}

std::string hex_of(const unsigned char* bytes, std::size_t len) {
    std::string hex(2 * len, '\0');
    put_hex_digits(bytes, len, hex.data(), true);
    return hex;
}

namespace {

// The UTF-8 sequence at the start of a text: its length and code point where it is whole (the
// ranges of RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF), else how many of
// its bytes belong to no character (at least one).
struct utf8_sequence {
    std::size_t len = 0;
    bool whole = false;
    char32_t cp = 0;
};

utf8_sequence sequence_at(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t len = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    char32_t cp = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
        cp = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        cp = lead & 0x0fU;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        cp = lead & 0x07U;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= s.size() || b(i) < (i == 1 ? low : 0x80) || b(i) > (i == 1 ? high : 0xbf)) {
            // Cut short: the byte that broke it is read anew.
            return {i, false};
        }
        cp = (cp << 6) | (b(i) & 0x3fU);
    }
    return {len, true, cp};
}

void append_code_unit(std::string& out, unsigned unit) {
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04x", unit);
    out += u;
}

} // namespace

std::string quoted(std::string_view s) {
    // JSON's escapes, every code point beyond ASCII as its escape (bytes of no UTF-8 as U+FFFD):
    // a message stays one line of plain ASCII, whatever the file holds (a NUL, a line feed, a
    // terminal's escapes, DEL).
    std::string text = "\"";
    for (std::size_t at = 0; at < s.size();) {
        const auto c = static_cast<unsigned char>(s[at]);
        const char* short_form = c == '"'    ? "\\\""
                                 : c == '\\' ? "\\\\"
                                 : c == '\b' ? "\\b"
                                 : c == '\f' ? "\\f"
                                 : c == '\n' ? "\\n"
                                 : c == '\r' ? "\\r"
                                 : c == '\t' ? "\\t"
                                             : nullptr;
        if (short_form != nullptr) {
            text += short_form;
            ++at;
        } else if (c < 0x20 || c == 0x7f) {
            append_code_unit(text, c);
            ++at;
        } else if (c < 0x80) {
            text += static_cast<char>(c);
            ++at;
        } else {
            const utf8_sequence q = sequence_at(s.substr(at));
            at += q.len;
            if (!q.whole) {
                append_code_unit(text, 0xfffd);
            } else if (q.cp > 0xffff) {
                append_code_unit(text, 0xd800 + ((q.cp - 0x10000) >> 10));
                append_code_unit(text, 0xdc00 + ((q.cp - 0x10000) & 0x3ff));
            } else {
                append_code_unit(text, q.cp);
            }
        }
    }
    return text + "\"";
}

std::string printable(std::string_view s) {
    const std::string text = quoted(s);
    return text.substr(1, text.size() - 2);
}

std::string shown_pointer(const std::string& pointer) {
    return pointer.empty() ? "(the whole file)" : printable(pointer);
}

std::string listed(std::span<const char* const> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += names[i];
    }
    return text;
}

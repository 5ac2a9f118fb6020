#include "acvpjson/acvp_json.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "acvpjson/json_text.h"
#include "textutil/memory_stream.h"
#include "textutil/value_output.h"

namespace {

// The serializer's output straight into a C stream, so that the response is never held whole
// as text beside its document. Write errors stay on the stream, for its owner to find.
class stream_output : public std::streambuf {
public:
    explicit stream_output(std::FILE* stream) : stream_(stream) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(
            fwrite_unlocked(s, 1, static_cast<std::size_t>(n), stream_));
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return fputc_unlocked(c, stream_) == EOF ? traits_type::eof() : c;
    }

private:
    std::FILE* stream_;
};

// A number kept as its text would come out as the library's form of binary data ({"bytes": [...],
// "subtype": 78}): no document holding one may reach this writer.
void refuse_binary(const ordered_json& j) {
    if (j.is_binary()) {
        throw std::logic_error("a number kept as its text reached the JSON writer");
    }
    if (j.is_structured()) {
        for (const ordered_json& element : j) {
            refuse_binary(element);
        }
    }
}

} // namespace

// The pointer of `key` in the object at `at`.
std::string place(std::string_view at, const char* key) {
    std::string p(at);
    p += '/';
    p += key;
    return p;
}

const ordered_json& field(const ordered_json& object, const char* key, std::string_view at) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw acvp_error(place(at, key), "missing");
    }
    return *it;
}

std::int64_t integer_field(const ordered_json& object, const char* key, std::string_view at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_number_integer()) {
        throw acvp_error(place(at, key), "not an integer");
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
        throw acvp_error(place(at, key), "out of range");
    }
    return v.get<std::int64_t>();
}

const std::string& string_field(const ordered_json& object, const char* key, std::string_view at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_string()) {
        throw acvp_error(place(at, key), "not a string");
    }
    return v.get_ref<const std::string&>();
}

const ordered_json& array_field(const ordered_json& object, const char* key, std::string_view at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_array()) {
        throw acvp_error(place(at, key), "not an array");
    }
    return v;
}

namespace {

// The library's own text with the file's bytes it quotes as they are (it last read them)
// escaped as every message escapes a file's text; its printable ASCII stays as it is.
std::string plain_text(const std::string& what) {
    const auto plain = [](char c) { return c >= ' ' && c < '\x7f'; };
    std::string out;
    for (std::size_t at = 0; at < what.size();) {
        const auto from = what.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = std::find_if(from, what.end(), [&](char c) { return !plain(c); });
        out.append(from, end);
        const auto other_end = std::find_if(end, what.end(), plain);
        out += printable(std::string(end, other_end));
        at = static_cast<std::size_t>(other_end - what.begin());
    }
    return out;
}

} // namespace

ordered_json parse_json_file(std::string text) {
    if (text.empty()) {
        throw acvp_error("", "empty file");
    }
    try {
        return parse_json_text(std::move(text));
    } catch (const ordered_json::exception& e) {
        // The library's text leads with its own exception name, which says nothing to a user.
        std::string what = e.what();
        if (const std::size_t end = what.find("] "); what.starts_with("[") && end != what.npos) {
            what.erase(0, end + 2);
        }
        // Syntax errors carry their place; a number too large for any type (its own kind of
        // error) names the number.
        if (const auto* syntax = dynamic_cast<const ordered_json::parse_error*>(&e)) {
            what += " (byte " + std::to_string(syntax->byte) + ")";
        }
        throw acvp_error("", "not JSON: " + plain_text(what));
    }
}

void put_json(const ordered_json& j, std::FILE* stream) {
    refuse_binary(j);
    stream_output buffer(stream);
    std::ostream out(&buffer);
    out << std::setw(2) << j << '\n';
}

std::string json_text_of(const ordered_json& j) {
    memory_stream text;
    put_json(j, text.get());
    return std::string(text.text());
}

std::string hex_of(const unsigned char* bytes, std::size_t len) {
    std::string hex(2 * len, '\0');
    put_hex_digits(bytes, len, hex.data(), true);
    return hex;
}

std::string quoted(const std::string& s) {
    // The JSON library's escapes, every byte beyond ASCII as its code point: a message stays one
    // line of plain text, whatever the file holds (a NUL, a line feed, a terminal's escapes).
    std::string text = ordered_json(s).dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    // DEL is a control character too, which the library leaves as it is.
    for (std::size_t at = 0; (at = text.find('\x7f', at)) != std::string::npos;) {
        text.replace(at, 1, "\\u007f");
    }
    return text;
}

std::string printable(const std::string& s) {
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

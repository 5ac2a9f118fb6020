#include "acvpjson/json_document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace {

// A raw number's place in the document: a quiet NaN whose payload is its index.
constexpr std::uint64_t raw_nan = 0x7ff8000000000000U;
constexpr std::uint64_t raw_index_mask = (std::uint64_t{1} << 51) - 1;

// "line L, column C" of the byte at `offset` of `text`.
std::string place_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line_start = before.rfind('\n') + 1; // npos + 1 is 0
    const auto lines = std::count(before.begin(), before.end(), '\n');
    return "line " + std::to_string(lines + 1) + ", column " +
           std::to_string(offset - line_start + 1);
}

// The reader's words for a fault, as a message goes on: from a small letter, without the full
// stop.
std::string words_of(rapidjson::ParseErrorCode code) {
    std::string what = rapidjson::GetParseError_En(code);
    if (!what.empty() && what.back() == '.') {
        what.pop_back();
    }
    if (!what.empty()) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    return what;
}

// The reader's events, checked and handed on to the document: keys given twice, nesting too
// deep, escapes that make no UTF-8 (a lone low surrogate, which the reader lets through), and
// numbers, each an integer where one of 64 bits holds it and a raw number otherwise. A fault
// stops the reader, kept for the caller to throw.
class checked_events {
public:
    checked_events(json_document& doc, std::string_view text) : doc_(doc), text_(text) {}

    bool Null() { return done(doc_.dom.Null()); }
    bool Bool(bool b) { return done(doc_.dom.Bool(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool /*copy*/) {
        const std::string_view number(s, n);
        if (number.find_first_of(".eE") == std::string_view::npos && number != "-0") {
            if (number[0] == '-') {
                std::int64_t v = 0;
                if (std::from_chars(s, s + n, v).ec == std::errc()) {
                    return done(doc_.dom.Int64(v));
                }
            } else if (std::uint64_t v = 0; std::from_chars(s, s + n, v).ec == std::errc()) {
                return done(doc_.dom.Uint64(v));
            }
        }
        // A number that no double holds is refused, as a reader holding doubles would.
        if (!std::isfinite(std::strtod(std::string(number).c_str(), nullptr))) {
            return syntax(rapidjson::kParseErrorNumberTooBig, s);
        }
        const double boxed = std::bit_cast<double>(raw_nan | doc_.raw_numbers.size());
        doc_.raw_numbers.push_back(number);
        return done(doc_.dom.Double(boxed));
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return utf8(s, n) && done(doc_.dom.String(s, n, copy));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        if (!utf8(s, n)) {
            return false;
        }
        frame& f = frames_[depth_ - 1];
        const std::string_view key(s, n);
        bool fresh = true;
        if (!f.many.empty()) {
            fresh = f.many.insert(key).second;
        } else {
            fresh = std::find(f.keys.begin(), f.keys.end(), key) == f.keys.end();
            if (fresh && f.keys.size() + 1 == few_keys) {
                f.many.insert(f.keys.begin(), f.keys.end());
                f.many.insert(key);
            }
        }
        f.keys.push_back(key);
        if (!fresh) {
            fault_ = acvp_error(pointer(), "duplicate key");
            return false;
        }
        return doc_.dom.Key(s, n, copy);
    }
    bool StartObject() { return open(false) && doc_.dom.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        close();
        return done(doc_.dom.EndObject(members));
    }
    bool StartArray() { return open(true) && doc_.dom.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        close();
        return done(doc_.dom.EndArray(elements));
    }
    // Never called: numbers come as their text.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    std::optional<acvp_error> fault_;

private:
    // Keys looked up among the object's keys while it has few; beyond that, in a set.
    static constexpr std::size_t few_keys = 16;

    // An open array (at: the element being read) or object (keys: its keys so far).
    struct frame {
        bool array = false;
        std::size_t at = 0;
        std::vector<std::string_view> keys;
        std::unordered_set<std::string_view> many;
    };

    bool open(bool array) {
        if (depth_ == max_json_depth) {
            fault_ = acvp_error(pointer(),
                                "nested deeper than " + std::to_string(max_json_depth) + " levels");
            return false;
        }
        // Each depth's frame is kept for the next container there, with the room it grew.
        if (frames_.size() == depth_) {
            frames_.emplace_back();
        }
        frame& f = frames_[depth_++];
        f.array = array;
        f.at = 0;
        f.keys.clear();
        f.many.clear();
        return true;
    }
    void close() { --depth_; }

    // A value is whole: an array that holds it moves on to its next element.
    bool done(bool ok) {
        if (depth_ > 0 && frames_[depth_ - 1].array) {
            ++frames_[depth_ - 1].at;
        }
        return ok;
    }

    // Where the reader is, as a JSON Pointer.
    std::string pointer() const {
        std::string p;
        for (std::size_t i = 0; i < depth_; ++i) {
            p += '/';
            if (frames_[i].array) {
                p += std::to_string(frames_[i].at);
            } else if (!frames_[i].keys.empty()) {
                for (const char c : frames_[i].keys.back()) {
                    p += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
                }
            }
        }
        return p;
    }

    // A syntax fault at the text's byte `at`, in the reader's words.
    bool syntax(rapidjson::ParseErrorCode code, const char* at) {
        fault_ = acvp_error(
            "", "not JSON: " + place_of(text_, static_cast<std::size_t>(at - text_.data())) + ": " +
                    words_of(code));
        return false;
    }

    // The reader checks the bytes of the text as UTF-8; only an escape gives a surrogate's
    // bytes (ED A0 to ED BF), which UTF-8 has not.
    bool utf8(const char* s, std::size_t n) {
        for (const char *p = s, *end = s + n;
             (p = static_cast<const char*>(
                  std::memchr(p, '\xED', static_cast<std::size_t>(end - p)))) != nullptr;
             ++p) {
            if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) {
                return syntax(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, s);
            }
        }
        return true;
    }

    json_document& doc_;
    std::string_view text_;
    std::vector<frame> frames_;
    std::size_t depth_ = 0;
};

// What the reader needs to know of a text before it reads it.
struct text_bytes {
    // The first control character outside white space, which JSON text never holds as it
    // stands: a NUL would end the reader's input early, and its 16-byte string scan lets bytes
    // from 0x1a to 0x1f through (RapidJSON 1.1 looks for bytes below 0x1a there). Or npos.
    std::size_t control = std::string_view::npos;
    bool ascii = true; // no byte above 0x7f: UTF-8 as it stands
};

bool is_control(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

text_bytes bytes_of(std::string_view text) {
    // Sixteen bytes a step in the compiler's portable vectors, the rest one by one.
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    bytes16 high{};
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        bytes16 b;
        std::memcpy(&b, text.data() + i, sizeof b);
        high |= b;
        const bytes16 hit = static_cast<bytes16>(b < 0x20) & static_cast<bytes16>(b != '\t') &
                            static_cast<bytes16>(b != '\n') & static_cast<bytes16>(b != '\r');
        std::uint64_t lanes[2];
        std::memcpy(lanes, &hit, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0) {
            break;
        }
    }
    std::uint64_t lanes[2];
    std::memcpy(lanes, &high, sizeof lanes);
    text_bytes out{std::string_view::npos, ((lanes[0] | lanes[1]) & 0x8080808080808080U) == 0};
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.ascii = out.ascii && c < 0x80;
        if (is_control(c)) {
            out.control = i;
            break;
        }
    }
    return out;
}

} // namespace

json_document read_json_text(std::string text) {
    // A byte order mark is no JSON, but many editors write one.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const std::size_t skipped = text.starts_with(bom) ? bom.size() : 0;
    if (text.size() >= std::numeric_limits<rapidjson::SizeType>::max()) {
        throw acvp_error("", "too large: the JSON reader takes files below 4 GiB");
    }
    const text_bytes bytes = bytes_of(text);
    if (const std::size_t at = bytes.control; at != std::string_view::npos) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(text[at]));
        throw acvp_error("", "not JSON: " + place_of(text, at) + ": a control character (" + code +
                                 ") outside any escape");
    }
    json_document doc;
    const std::size_t size = text.size();
    text.append(json_text_slack, '\0');
    doc.text = std::make_unique<std::string>(std::move(text));
    const std::string_view held(doc.text->data(), size);
    checked_events events(doc, held);
    rapidjson::InsituStringStream in(doc.text->data() + skipped);
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseIterativeFlag;
    rapidjson::ParseResult result;
    // The document takes the events' values as its own reader's, and the root once they end.
    // Text of ASCII alone is UTF-8; other text has each of its strings checked as it is read.
    const auto read = [&](rapidjson::Document& /*the events' own*/) {
        result = bytes.ascii
                     ? reader.Parse<flags>(in, events)
                     : reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(in, events);
        return !result.IsError();
    };
    doc.dom.Populate(read);
    if (events.fault_) {
        throw *events.fault_;
    }
    if (result.IsError()) {
        throw acvp_error("", "not JSON: " + place_of(held, skipped + result.Offset()) + ": " +
                                 words_of(result.Code()));
    }
    return doc;
}

std::optional<std::string_view> raw_number_text(const json_document& doc, const json_value& v) {
    if (!v.IsDouble()) {
        return std::nullopt;
    }
    const auto bits = std::bit_cast<std::uint64_t>(v.GetDouble());
    const std::uint64_t index = bits & raw_index_mask;
    if ((bits & ~raw_index_mask) != raw_nan || index >= doc.raw_numbers.size()) {
        return std::nullopt;
    }
    return doc.raw_numbers[index];
}

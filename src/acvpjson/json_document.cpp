#include "acvpjson/json_document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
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

// Where a text read in place is: its places are offsets of its own bytes.
class text_in_place {
public:
    explicit text_in_place(std::string_view text) : text_(text) {}
    std::string number_place(const char* s, std::size_t /*n*/) const { return line_and_column(s); }
    std::string string_place(const char* s) const { return line_and_column(s); }

private:
    std::string line_and_column(const char* s) const {
        return place_of(text_, static_cast<std::size_t>(s - text_.data()));
    }
    std::string_view text_;
};

// The reader's events, checked and handed on to the document: keys given twice, nesting too
// deep, escapes that make no UTF-8 (a lone low surrogate, which the reader lets through), and
// numbers, each an integer where one of 64 bits holds it and a raw number otherwise. A fault
// stops the reader, kept for the caller to throw. `Where` says the place of a number or a string
// the reader hands over; a string handed over as a copy (`copy`) lives only for its event. With
// a sink, each test it takes is built apart and handed to it.
template <class Where> class checked_events {
public:
    checked_events(json_document& doc, const Where& where, test_sink* sink = nullptr)
        : doc_(doc), where_(where), sink_(sink), test_(&test_pool_) {
        // Frames never move: their keys may be views of their own copies.
        frames_.reserve(max_json_depth);
    }

    bool Null() { return done(out().Null()); }
    bool Bool(bool b) { return done(out().Bool(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        std::string_view number(s, n);
        if (number.find_first_of(".eE") == std::string_view::npos && number != "-0") {
            if (number[0] == '-') {
                std::int64_t v = 0;
                if (std::from_chars(s, s + n, v).ec == std::errc()) {
                    note_vs_id(v);
                    return done(out().Int64(v));
                }
            } else if (std::uint64_t v = 0; std::from_chars(s, s + n, v).ec == std::errc()) {
                if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    note_vs_id(static_cast<std::int64_t>(v));
                }
                return done(out().Uint64(v));
            }
        }
        // A number that no double holds is refused, as a reader holding doubles would.
        if (!std::isfinite(std::strtod(std::string(number).c_str(), nullptr))) {
            return syntax(rapidjson::kParseErrorNumberTooBig, where_.number_place(s, n));
        }
        if (copy) {
            number = doc_.number_texts.emplace_back(number);
        }
        const double boxed = std::bit_cast<double>(raw_nan | doc_.raw_numbers.size());
        doc_.raw_numbers.push_back(number);
        return done(out().Double(boxed));
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return utf8(s, n) && done(out().String(s, n, copy));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        if (!utf8(s, n)) {
            return false;
        }
        frame& f = frames_[depth_ - 1];
        // A key handed over as a copy is kept while its object is open, to be told from the next.
        const std::string_view key =
            copy ? std::string_view(f.owned.emplace_back(s, n)) : std::string_view(s, n);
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
        return out().Key(s, n, copy);
    }
    bool StartObject() {
        const std::optional<streamed_place> test = taken_test();
        if (!open(false)) {
            return false;
        }
        if (set_depth() == depth_) {
            vs_id_.reset(); // a set's own vsId, not the one before it
        }
        if (test) {
            test_.SetNull();
            test_pool_.Clear();
            place_ = *test;
            test_depth_ = depth_;
        }
        return out().StartObject();
    }
    bool EndObject(rapidjson::SizeType members) {
        if (test_depth_ == 0 || depth_ != test_depth_) {
            close();
            return done(out().EndObject(members));
        }
        test_.EndObject(members);
        // The document takes the test's own events as its root.
        const auto whole = [](rapidjson::Document& /*the events already given*/) { return true; };
        test_.Populate(whole);
        test_depth_ = 0;
        sink_->take_test(test_, place_);
        close();
        return done(doc_.dom.StartObject() && doc_.dom.EndObject(0));
    }
    bool StartArray() { return open(true) && out().StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        close();
        return done(out().EndArray(elements));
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
        std::deque<std::string> owned; // the keys handed over as copies
    };

    // Where the values go: the test being built apart, or the file's document.
    rapidjson::Document& out() { return test_depth_ != 0 ? test_ : doc_.dom; }

    // The key of the value now read in the open object at `d`, or "".
    std::string_view key_at(std::size_t d) const {
        return frames_[d].array || frames_[d].keys.empty() ? std::string_view()
                                                           : frames_[d].keys.back();
    }

    // The depth at which a vector set's object stands open: 1 for a bare one, 2 in an array.
    std::size_t set_depth() const { return depth_ > 0 && frames_[0].array ? 2 : 1; }

    // A vector set's vsId, where the number now read is it.
    void note_vs_id(std::int64_t v) {
        if (test_depth_ == 0 && depth_ == set_depth() && key_at(depth_ - 1) == "vsId") {
            vs_id_ = v;
        }
    }

    // The place of the object about to open, where it is a test that the sink takes.
    std::optional<streamed_place> taken_test() {
        if (sink_ == nullptr || test_depth_ != 0) {
            return std::nullopt;
        }
        // Set, "testGroups", a group, "tests", the test: four frames below the set's.
        const std::size_t base = depth_ == 5 && frames_[0].array ? 1 : 0;
        if (depth_ != base + 4 || key_at(base) != "testGroups" || !frames_[base + 1].array ||
            key_at(base + 2) != "tests" || !frames_[base + 3].array) {
            return std::nullopt;
        }
        streamed_place at{base == 1 ? frames_[0].at : 0, frames_[base + 1].at, frames_[base + 3].at,
                          vs_id_};
        if (!sink_->takes_test(at)) {
            return std::nullopt;
        }
        return at;
    }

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
        f.owned.clear();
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

    // A syntax fault at `place`, in the reader's words.
    bool syntax(rapidjson::ParseErrorCode code, const std::string& place) {
        fault_ = acvp_error("", "not JSON: " + place + ": " + words_of(code));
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
                return syntax(rapidjson::kParseErrorStringUnicodeSurrogateInvalid,
                              where_.string_place(s));
            }
        }
        return true;
    }

    json_document& doc_;
    const Where& where_;
    test_sink* sink_;
    std::vector<frame> frames_;
    std::size_t depth_ = 0;
    std::optional<std::int64_t> vs_id_; // of the vector set being read, once met
    // The test being built apart: its depth once open (0: none), its place, and its document,
    // whose room is kept from test to test.
    std::size_t test_depth_ = 0;
    streamed_place place_;
    std::array<char, 1 << 14> test_room_{};
    rapidjson::MemoryPoolAllocator<> test_pool_{test_room_.data(), test_room_.size()};
    rapidjson::Document test_;
};

// What the reader needs to know of a text before it reads it.
struct text_bytes {
    // The first control character outside white space, which JSON text never holds as it
    // stands: a NUL would end the reader's input early, and its 16-byte string scan lets bytes
    // from 0x1a to 0x1f through (RapidJSON 1.1 looks for bytes below 0x1a there). Or npos.
    std::size_t control = std::string_view::npos;
    bool ascii = true;    // no byte above 0x7f: UTF-8 as it stands
    bool escapes = false; // a backslash: a string with an escape, decoded in place, moves bytes
};

bool is_control(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

text_bytes bytes_of(std::string_view text) {
    // Sixteen bytes a step in the compiler's portable vectors, the rest one by one.
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    bytes16 high{};
    bytes16 backslash{};
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        bytes16 b;
        std::memcpy(&b, text.data() + i, sizeof b);
        high |= b;
        backslash |= static_cast<bytes16>(b == '\\');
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
    std::memcpy(lanes, &backslash, sizeof lanes);
    out.escapes = (lanes[0] | lanes[1]) != 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.ascii = out.ascii && c < 0x80;
        out.escapes = out.escapes || c == '\\';
        if (is_control(c)) {
            out.control = i;
            break;
        }
    }
    return out;
}

// A file read as the reader asks for its bytes, a block at a time, and where the reader is in
// it: its line, where that line begins, and where the string it is in began. A control
// character outside white space ends the bytes it gives, as the end of the text would; the
// reading then says that character and its place, as a text read whole does.
class text_stream {
public:
    using Ch = char;

    explicit text_stream(std::FILE* in) : in_(in) {
        fill();
        constexpr std::string_view bom = "\xEF\xBB\xBF";
        if (std::string_view(block_.data(), end_).starts_with(bom)) {
            for (std::size_t i = 0; i < bom.size(); ++i) {
                Take();
            }
        }
    }

    Ch Peek() const { return at_ < end_ ? block_[at_] : '\0'; }
    Ch Take() {
        const Ch c = Peek();
        if (at_ == end_) {
            return c;
        }
        ++at_;
        ++offset_;
        if (c == '\n') {
            ++line_;
            line_starts_[line_ % line_starts_.size()] = offset_;
        } else if (escaped_) {
            escaped_ = false;
        } else if (c == '\\' && in_string_) {
            escaped_ = true;
        } else if (c == '"') {
            in_string_ = !in_string_;
            if (in_string_) {
                string_start_ = offset_;
            }
        }
        if (at_ == end_ && !stopped_) {
            fill();
        }
        return c;
    }
    std::size_t Tell() const { return offset_; }
    // Never called: the reader writes nothing into a stream it does not read in place.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch /*c*/) {}
    void Flush() {}
    std::size_t PutEnd(Ch* /*begin*/) { return 0; }

    // "line L, column C" of the byte at `offset`, on the line the reader is in or one of the few
    // before it: the reader says a fault at most a UTF-8 sequence behind where it is, and such a
    // sequence may hold line feeds.
    std::string line_and_column(std::size_t offset) const {
        std::size_t line = line_;
        while (line > 1 && line + line_starts_.size() > line_ + 1 &&
               line_starts_[line % line_starts_.size()] > offset) {
            --line;
        }
        const std::size_t start = line == 1 ? 0 : line_starts_[line % line_starts_.size()];
        return "line " + std::to_string(line) + ", column " + std::to_string(offset - start + 1);
    }
    std::string number_place(const char* /*s*/, std::size_t n) const {
        return line_and_column(offset_ - n);
    }
    std::string string_place(const char* /*s*/) const { return line_and_column(string_start_); }

    // The error of a read that failed, or 0.
    int read_error() const { return error_; }
    // Whether the file holds no byte at all.
    bool empty() const { return offset_ == 0 && end_ == 0 && !control_ && !read_error(); }
    // The control character that ended the bytes, if one did, the stream then read up to it.
    std::optional<unsigned char> control() {
        while (control_ && at_ < end_) {
            Take();
        }
        return control_;
    }

private:
    void fill() {
        at_ = 0;
        end_ = std::fread(block_.data(), 1, block_.size(), in_);
        if (end_ == 0 && std::ferror(in_) != 0) {
            error_ = errno; // before another call can change it
        }
        for (std::size_t i = 0; i < end_; ++i) {
            if (is_control(static_cast<unsigned char>(block_[i]))) {
                control_ = static_cast<unsigned char>(block_[i]);
                end_ = i;
                stopped_ = true;
                break;
            }
        }
        stopped_ = stopped_ || end_ == 0;
    }

    std::FILE* in_;
    std::array<char, 1 << 16> block_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool stopped_ = false;
    std::optional<unsigned char> control_;
    int error_ = 0;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::array<std::size_t, 8> line_starts_{}; // where the last lines began, by line number
    bool in_string_ = false;
    bool escaped_ = false;
    std::size_t string_start_ = 0;
};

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
    if (bytes.escapes) {
        // An escape decoded in place writes bytes of its own, line feeds among them, where a
        // fault's line is counted: such a text is read as a stream, which counts as it reads.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
            fmemopen(text.data(), text.size(), "rb"), &std::fclose);
        if (!in) {
            throw std::bad_alloc();
        }
        return read_json_stream(in.get(), nullptr);
    }
    json_document doc;
    const std::size_t size = text.size();
    text.append(json_text_slack, '\0');
    doc.text = std::make_unique<std::string>(std::move(text));
    const std::string_view held(doc.text->data(), size);
    const text_in_place where(held);
    checked_events<text_in_place> events(doc, where);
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

json_document read_json_stream(std::FILE* in, test_sink* sink) {
    json_document doc;
    text_stream stream(in);
    if (stream.empty()) {
        throw acvp_error("", "empty file");
    }
    checked_events<text_stream> events(doc, stream, sink);
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseIterativeFlag |
                               rapidjson::kParseValidateEncodingFlag;
    rapidjson::ParseResult result;
    const auto read = [&](rapidjson::Document& /*the events' own*/) {
        result = reader.Parse<flags>(stream, events);
        return !result.IsError();
    };
    doc.dom.Populate(read);
    if (stream.read_error() != 0) {
        throw std::system_error(stream.read_error(), std::generic_category());
    }
    // A control character is the first fault of a text, wherever it stands, as a text read whole
    // finds it before anything else.
    if (const std::optional<unsigned char> c = stream.control()) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", *c);
        throw acvp_error("", "not JSON: " + stream.line_and_column(stream.Tell()) +
                                 ": a control character (" + code + ") outside any escape");
    }
    if (events.fault_) {
        throw *events.fault_;
    }
    if (result.IsError()) {
        throw acvp_error("", "not JSON: " + stream.line_and_column(result.Offset()) + ": " +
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

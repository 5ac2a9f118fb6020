#include "acvpjson/json_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_set>
#include <vector>

#include <rapidjson/reader.h>

#include "acvpjson/acvp_json.h"

namespace {

// Builds the document from the library's reader's events, and watches each on the way, keeping
// what a fault's pointer needs: where in each open array the reader is (an open object's key is
// its last member's). Keys are appended in their order without a search, their uniqueness
// checked here: the library's own builder looks each key up in the object so far, which makes a
// wide object quadratic.
class checked_reader : public nlohmann::json_sax<ordered_json> {
public:
    explicit checked_reader(ordered_json& root) : root_(root) {}

    bool null() override {
        place(nullptr);
        return value_done();
    }
    bool boolean(bool val) override {
        place(val);
        return value_done();
    }
    bool number_integer(number_integer_t val) override {
        // Only -0 is read as a signed 0; as an integer it would come back as 0.
        place(val == 0 ? raw_number("-0") : ordered_json(val));
        return value_done();
    }
    bool number_unsigned(number_unsigned_t val) override {
        place(val);
        return value_done();
    }
    bool number_float(number_float_t /*val*/, const string_t& text) override {
        // As a double it would come back in its shortest form (1.10 as 1.1), and digits beyond
        // a double's would be lost.
        place(raw_number(text));
        return value_done();
    }
    bool string(string_t& val) override {
        place(std::move(val));
        return value_done();
    }
    bool binary(binary_t& /*val*/) override {
        // Only binary formats have these; JSON text has none.
        throw acvp_error(pointer(), "binary data");
    }

    bool start_object(std::size_t /*elements*/) override {
        ordered_json* object = place(ordered_json::object());
        open(false);
        containers_.push_back(object);
        // Room for as many members as the last object at this depth had, up to a few: the tests
        // of a group are alike, and members grown one by one are copied each time (their keys
        // are const). A wide object does not make the next one wide.
        items_of(frames_.size() - 1).reserve(std::min(sizes_[frames_.size() - 1], few_keys));
        return true;
    }
    bool key(string_t& val) override {
        object_items& items = items_of(frames_.size() - 1);
        items.emplace_back(std::move(val), nullptr);
        if (!new_key(frames_.back(), items)) {
            throw acvp_error(pointer(frames_.size() - 1) + "/" + escaped(items.back().first),
                             "duplicate key");
        }
        member_ = &items.back().second;
        return true;
    }
    bool end_object() override {
        sizes_[frames_.size() - 1] = items_of(frames_.size() - 1).size();
        frames_.pop_back();
        containers_.pop_back();
        return value_done();
    }

    bool start_array(std::size_t /*elements*/) override {
        ordered_json* array = place(ordered_json::array());
        open(true);
        containers_.push_back(array);
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        containers_.pop_back();
        return value_done();
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) override {
        // Thrown as it came: the library's own reader would throw the base class, losing the
        // syntax error's place.
        if (const auto* syntax = dynamic_cast<const ordered_json::parse_error*>(&ex)) {
            throw *syntax;
        }
        if (const auto* range = dynamic_cast<const ordered_json::out_of_range*>(&ex)) {
            throw *range;
        }
        (void)position;
        (void)last_token;
        throw acvp_error("", ex.what());
    }

private:
    using object_items = ordered_json::object_t::Container;

    // The keys of a wide object, as places among its members, hashed by the key they hold.
    struct by_key {
        const object_items* items;
        std::size_t operator()(std::size_t i) const {
            return std::hash<std::string>{}((*items)[i].first);
        }
    };
    struct same_key {
        const object_items* items;
        bool operator()(std::size_t a, std::size_t b) const {
            return (*items)[a].first == (*items)[b].first;
        }
    };
    struct key_index {
        explicit key_index(const object_items& items)
            : keys(0, by_key{&items}, same_key{&items}, &arena) {}
        // Every node from one arena, dropped with the object's frame at once.
        std::pmr::monotonic_buffer_resource arena;
        std::pmr::unordered_set<std::size_t, by_key, same_key> keys;
    };

    // An open array (at: the element being read) or object, whose key being read is the last of
    // its members so far.
    struct frame {
        bool array;
        std::size_t at;
        // An object's keys once it has many, so that a wide object takes no quadratic time.
        std::unique_ptr<key_index> many = nullptr;
    };

    // Keys looked up among the members while an object is small; beyond that, in an index.
    static constexpr std::size_t few_keys = 16;

    // The members, appended without a search, of the open object at depth `level`.
    object_items& items_of(std::size_t level) const {
        return *containers_[level]->get_ptr<ordered_json::object_t*>();
    }

    // Whether the key just appended to `items`, the members of frame `f`'s object, is new there.
    static bool new_key(frame& f, const object_items& items) {
        if (f.many) {
            return f.many->keys.insert(items.size() - 1).second;
        }
        const std::string& key = items.back().first;
        for (std::size_t i = 0; i + 1 < items.size(); ++i) {
            if (items[i].first == key) {
                return false;
            }
        }
        if (items.size() == few_keys) {
            f.many = std::make_unique<key_index>(items);
            for (std::size_t i = 0; i < items.size(); ++i) {
                f.many->keys.insert(i);
            }
        }
        return true;
    }

    // Puts a value where the reader is: the root, the end of the open array, or the member whose
    // key was just read. Only the innermost open container grows, so the places of the others
    // stay put.
    ordered_json* place(ordered_json&& value) {
        if (containers_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        ordered_json& in = *containers_.back();
        if (in.is_array()) {
            auto& elements = *in.get_ptr<ordered_json::array_t*>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    static std::string escaped(const std::string& key) {
        std::string out;
        for (const char c : key) {
            out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        }
        return out;
    }

    // Where the reader is: the JSON Pointer of the value being read, or of the first `levels`
    // open arrays and objects.
    std::string pointer(std::size_t levels) const {
        std::string p;
        for (std::size_t i = 0; i < levels; ++i) {
            p += '/';
            if (frames_[i].array) {
                p += std::to_string(frames_[i].at);
            } else if (const object_items& items = items_of(i); !items.empty()) {
                p += escaped(items.back().first);
            }
        }
        return p;
    }
    std::string pointer() const { return pointer(frames_.size()); }

    void open(bool array) {
        if (frames_.size() == max_json_depth) {
            throw acvp_error(pointer(),
                             "nested deeper than " + std::to_string(max_json_depth) + " levels");
        }
        frames_.push_back({array, 0});
    }

    // A value is whole: an array that holds it moves on to its next element.
    bool value_done() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().at;
        }
        return true;
    }

    ordered_json& root_;
    std::vector<ordered_json*> containers_;           // the open arrays and objects, innermost last
    ordered_json* member_ = nullptr;                  // the open object's member whose key was read
    std::vector<frame> frames_;                       // beside containers_, one a level
    std::array<std::size_t, max_json_depth> sizes_{}; // members of the last object at each depth
};

// The fast reader's events, as the JSON library's own reader would give them to the builder.
// Whatever the two readers might take differently stops it, for the library's reader to say:
// syntax errors, a number too large for a double, and a lone escaped low surrogate (which the
// fast reader would let through as bytes that are no UTF-8).
class fast_events {
public:
    explicit fast_events(checked_reader& to) : to_(to) {}

    bool Null() { return to_.null(); }
    bool Bool(bool b) { return to_.boolean(b); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool /*copy*/) {
        std::string text(s, n);
        if (text.find_first_of(".eE") == std::string::npos) {
            // An integer of a 64-bit type, else a double, as the library reads it.
            char* end = nullptr;
            errno = 0;
            if (text[0] == '-') {
                const long long v = std::strtoll(text.c_str(), &end, 10);
                if (errno == 0 && *end == '\0') {
                    return to_.number_integer(v);
                }
            } else {
                const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
                if (errno == 0 && *end == '\0') {
                    return to_.number_unsigned(v);
                }
            }
        }
        const double v = std::strtod(text.c_str(), nullptr);
        return std::isfinite(v) && to_.number_float(v, text);
    }
    bool String(const char* s, rapidjson::SizeType n, bool /*copy*/) {
        std::string value(s, n);
        return utf8(value) && to_.string(value);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool /*copy*/) {
        std::string key(s, n);
        return utf8(key) && to_.key(key);
    }
    bool StartObject() { return to_.start_object(static_cast<std::size_t>(-1)); }
    bool EndObject(rapidjson::SizeType /*members*/) { return to_.end_object(); }
    bool StartArray() { return to_.start_array(static_cast<std::size_t>(-1)); }
    bool EndArray(rapidjson::SizeType /*elements*/) { return to_.end_array(); }
    // Never called: numbers come as their text.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

private:
    // The input's bytes are checked as they are read; only an escape can give a surrogate's
    // bytes (ED A0 to ED BF).
    static bool utf8(const std::string& s) {
        for (const char *p = s.data(), *end = p + s.size();
             (p = static_cast<const char*>(
                  std::memchr(p, '\xED', static_cast<std::size_t>(end - p)))) != nullptr;
             ++p) {
            if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) {
                return false;
            }
        }
        return true;
    }

    checked_reader& to_;
};

// What the fast reader needs to know of a text before it reads it.
struct text_bytes {
    bool ascii = true; // no byte above 0x7f: UTF-8 as it stands
    // A NUL, which ends the fast reader's input, or a byte from 0x1a to 0x1f, which its 16-byte
    // string scan lets through where the library refuses it (RapidJSON 1.1.0 looks for bytes
    // below 0x1a there): the library's reader is left to judge such a text.
    bool for_the_library = false;
};

text_bytes bytes_of(std::string_view text) {
    // Sixteen bytes a step in the compiler's portable vectors, the rest one by one.
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    bytes16 high{};
    bytes16 refused{};
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        bytes16 b;
        std::memcpy(&b, text.data() + i, sizeof b);
        high |= b;
        refused |= static_cast<bytes16>(b == 0) | static_cast<bytes16>(b - 0x1a < 6);
    }
    std::uint64_t lanes[4];
    std::memcpy(lanes, &high, 16);
    std::memcpy(lanes + 2, &refused, 16);
    text_bytes out{((lanes[0] | lanes[1]) & 0x8080808080808080U) == 0, (lanes[2] | lanes[3]) != 0};
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.ascii = out.ascii && c < 0x80;
        out.for_the_library = out.for_the_library || c == 0 || (c >= 0x1a && c <= 0x1f);
    }
    return out;
}

// The fast reader over the first `size` bytes of `text`, which holds json_text_slack NUL bytes
// after them: its scans of strings and white space read whole aligned blocks of 16 bytes, the
// last of them up to 15 bytes past the NUL that ends its input. False where the library's
// reader must read the text.
bool read_fast(const std::string& text, std::size_t size, ordered_json& root) {
    // The fast reader's lengths are 32 bits: a longer text could hold a string it would cut.
    if (size >= std::numeric_limits<rapidjson::SizeType>::max()) {
        return false;
    }
    const text_bytes bytes = bytes_of(std::string_view(text.data(), size));
    if (bytes.for_the_library) {
        return false;
    }
    checked_reader builder(root);
    fast_events events(builder);
    rapidjson::StringStream in(text.c_str());
    rapidjson::Reader reader;
    constexpr unsigned flags =
        rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    // Text of ASCII alone is UTF-8; other text has each of its strings checked as it is read.
    if (bytes.ascii) {
        return !reader.Parse<flags>(in, events).IsError();
    }
    return !reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(in, events).IsError();
}

} // namespace

ordered_json raw_number(std::string_view text) {
    return ordered_json::binary(std::vector<std::uint8_t>(text.begin(), text.end()),
                                raw_number_subtype);
}

std::optional<std::string_view> raw_number_text(const ordered_json& value) {
    if (!value.is_binary() || !value.get_binary().has_subtype() ||
        value.get_binary().subtype() != raw_number_subtype) {
        return std::nullopt;
    }
    const auto& bytes = value.get_binary();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ordered_json parse_json_text(std::string text) {
    const std::size_t size = text.size();
    text.append(json_text_slack, '\0');
    ordered_json root;
    if (read_fast(text, size, root)) {
        return root;
    }
    // The library's own reader, for its messages (and for what only it takes, a leading BOM).
    text.resize(size);
    return parse_json_text_by_library(text);
}

ordered_json parse_json_text_by_library(const std::string& text) {
    ordered_json root;
    checked_reader reader(root);
    ordered_json::sax_parse(text, &reader);
    return root;
}

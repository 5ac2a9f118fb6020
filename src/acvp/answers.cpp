#include "acvp/answers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "acvp/vector_set_kind.h"
#include "acvpjson/json_text.h"
#include "textutil/memory_stream.h"
#include "textutil/value_output.h"

namespace {

// The text is made in memory and handed to the stream a piece at a time.
using json_writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Hands what the writer made so far to `stream` once there is a piece worth a write.
void pass_on(rapidjson::StringBuffer& text, std::FILE* stream, std::size_t at_least) {
    if (text.GetSize() >= at_least) {
        fwrite_unlocked(text.GetString(), 1, text.GetSize(), stream);
        text.Clear();
    }
}
constexpr std::size_t piece = 1 << 16;

// The writer's indent, as the JSON library's pretty form has it.
constexpr unsigned indent = 2;

// A key of the tool's own, its length taken as the compiler does (the writer's own overload
// counts a byte at a time, and a test has several keys).
void put_key(json_writer& w, const char* key) {
    w.Key(key, static_cast<rapidjson::SizeType>(std::char_traits<char>::length(key)));
}

// Bytes as an upper-case hex string, which holds nothing to escape: the writer puts what leads
// a value, and the digits go straight into its text.
void put_hex(json_writer& w, rapidjson::StringBuffer& text, const unsigned char* bytes,
             std::size_t len) {
    w.RawValue("", 0, rapidjson::kStringType);
    char* out = text.Push(2 * len + 2);
    *out++ = '"';
    *put_hex_digits(bytes, len, out, true) = '"';
}

void put_answers(json_writer& w, const acvp_vector_set& set, rapidjson::StringBuffer& text,
                 std::FILE* stream) {
    const acvp_kind& kind = *set.kind;
    w.StartObject();
    put_key(w, "vsId");
    w.Int64(set.vs_id);
    // The request's own strings, which name the kind exactly.
    put_key(w, "algorithm");
    w.String(kind.algorithm);
    put_key(w, "mode");
    w.String(kind.mode);
    put_key(w, "revision");
    w.String(kind.revision);
    if (set.is_sample) {
        put_key(w, "isSample");
        w.Bool(*set.is_sample);
    }
    put_key(w, "testGroups");
    w.StartArray();
    for (const acvp_group& group : set.groups) {
        w.StartObject();
        put_key(w, "tgId");
        w.Int64(group.tg_id);
        put_key(w, "tests");
        w.StartArray();
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            w.StartObject();
            put_key(w, "tcId");
            w.Int64(group.tests[j].tc_id);
            const unsigned char* out = group.answer(j);
            for (std::size_t i = 0; i < kind.outputs.size(); ++i) {
                put_key(w, kind.outputs[i]);
                put_hex(w, text, out, group.output_lens[i]);
                out += group.output_lens[i];
            }
            w.EndObject();
            pass_on(text, stream, piece);
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// A key or a string as the JSON library writes it: the writer's escapes are the same but for
// control characters without a short form, which the library writes with lower-case digits.
void put_text(json_writer& w, const std::string& s, bool key) {
    const bool short_escapes_only = std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\b' && u != '\t' && u != '\n' && u != '\f' && u != '\r';
    });
    const auto len = static_cast<rapidjson::SizeType>(s.size());
    // The writer's lengths are 32 bits; the library's are not.
    if (!short_escapes_only || s.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        const std::string escaped = ordered_json(s).dump();
        w.RawValue(escaped.data(), escaped.size(), rapidjson::kStringType);
    } else if (key) {
        w.Key(s.data(), len);
    } else {
        w.String(s.data(), len);
    }
}

// An element the tool does not answer, as it was read: raw numbers as their text, every other
// value as the JSON library writes it. Nesting is bounded by the reader.
void put_carried(json_writer& w, const ordered_json& v) {
    using type = ordered_json::value_t;
    switch (v.type()) {
    case type::null:
        w.Null();
        break;
    case type::boolean:
        w.Bool(v.get<bool>());
        break;
    case type::number_integer:
        w.Int64(v.get<std::int64_t>());
        break;
    case type::number_unsigned:
        w.Uint64(v.get<std::uint64_t>());
        break;
    case type::string:
        put_text(w, v.get_ref<const std::string&>(), false);
        break;
    case type::array:
        w.StartArray();
        for (const ordered_json& element : v) {
            put_carried(w, element);
        }
        w.EndArray();
        break;
    case type::object:
        w.StartObject();
        for (const auto& [key, member] : v.items()) {
            put_text(w, key, true);
            put_carried(w, member);
        }
        w.EndObject();
        break;
    case type::binary:
    case type::number_float:
    case type::discarded: {
        // The reader makes no double: every number but an integer is a raw number, and no other
        // binary data is ever read.
        const std::optional<std::string_view> raw = raw_number_text(v);
        if (!raw && v.is_binary()) {
            throw std::logic_error("binary data reached the JSON writer");
        }
        const std::string text = raw ? std::string(*raw) : v.dump();
        w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
        break;
    }
    }
}

} // namespace

std::string refusal_of(const char* what) {
    return std::string("the library's ") + what + " refused the derivation";
}

void report_refused(const test_place& at, const char* what) {
    std::fprintf(at.log, "%s: vsId %lld tgId %lld tcId %lld: %s\n", at.file,
                 static_cast<long long>(at.vs_id), static_cast<long long>(at.tg_id),
                 static_cast<long long>(at.tc_id), refusal_of(what).c_str());
}

namespace {

// What a set's line calls a cause: its explanation (the last line that is not the library's own,
// an ERROR line or what "The library's ..." refused), from a small letter up to its first aside,
// or the refusal itself where there is none.
std::string label_of(std::string_view reasons, const std::string& refusal) {
    std::string_view last;
    while (!reasons.empty()) {
        const std::size_t end = std::min(reasons.find('\n'), reasons.size());
        if (const std::string_view line = reasons.substr(0, end);
            !line.starts_with("ERROR:") && !line.starts_with("The library's ")) {
            last = line;
        }
        reasons.remove_prefix(std::min(end + 1, reasons.size()));
    }
    if (last.empty()) {
        return refusal;
    }
    std::string label(last.substr(0, std::min(last.find(" ("), last.find("; "))));
    label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
    return label;
}

// Each cause's reasons, written once: the first refused test's line and reasons, then how many
// more tests the cause refused.
void report_causes(const acvp_vector_set& set, const std::vector<std::string>& first_lines,
                   const char* req_path) {
    for (std::size_t i = 0; i < set.refusals.size(); ++i) {
        const refusal_cause& c = set.refusals[i];
        std::fputs(first_lines[i].c_str(), stderr);
        std::fputs(c.reasons.c_str(), stderr);
        if (c.tests > 1) {
            std::fprintf(stderr, "%s: vsId %lld: %d more tests refused for the same reasons\n",
                         req_path, static_cast<long long>(set.vs_id), c.tests - 1);
        }
    }
}

} // namespace

bool answer_vector_set(const fips_run& run, acvp_vector_set& set, const char* req_path,
                       bool every_test) {
    bool all = true;
    // A check gathers each refusal's line and reasons, to write them once a cause.
    std::optional<memory_stream> log;
    if (every_test) {
        log.emplace();
    }
    std::vector<std::string> first_lines;
    for (acvp_group& group : set.groups) {
        group.answers.resize(group.tests.size() * group.answer_len());
        group.refused.assign(group.tests.size(), false);
        group.outside =
            set.kind->answered_outside != nullptr && set.kind->answered_outside(run, group);
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            const acvp_test& test = group.tests[j];
            unsigned char* out = group.answers.data() + j * group.answer_len();
            // Where this test's words begin, without flushing the stream for every test.
            const long from = log ? std::ftell(log->get()) : 0;
            if (set.kind->answer_test(
                    run, group, test, out,
                    {req_path, set.vs_id, group.tg_id, test.tc_id, log ? log->get() : stderr})) {
                continue;
            }
            group.refused[j] = true;
            all = false;
            if (!every_test) {
                return false;
            }
            const std::string_view said = log->text().substr(static_cast<std::size_t>(from));
            const std::size_t line_end = std::min(said.find('\n') + 1, said.size());
            const std::string reasons(said.substr(line_end));
            const auto cause =
                std::find_if(set.refusals.begin(), set.refusals.end(),
                             [&](const refusal_cause& c) { return c.reasons == reasons; });
            if (cause != set.refusals.end()) {
                ++cause->tests;
                continue;
            }
            set.refusals.push_back(
                {label_of(reasons, refusal_of(set.kind->derivation)), reasons, 1});
            first_lines.emplace_back(said.substr(0, line_end));
        }
    }
    report_causes(set, first_lines, req_path);
    return all;
}

void put_response(const ordered_json& request, const std::vector<located_set>& located,
                  const std::vector<acvp_vector_set>& sets, std::FILE* stream) {
    rapidjson::StringBuffer text;
    json_writer w(text);
    w.SetIndent(' ', indent);
    // A bare vector set is the request's whole file.
    if (located.front().pointer.empty()) {
        put_answers(w, sets.front(), text, stream);
    } else {
        w.StartArray();
        std::size_t next = 0;
        for (std::size_t i = 0; i < request.size(); ++i) {
            if (next < located.size() && located[next].index == i) {
                put_answers(w, sets[next++], text, stream);
            } else {
                put_carried(w, request[i]);
            }
            pass_on(text, stream, piece);
        }
        w.EndArray();
    }
    text.Put('\n');
    pass_on(text, stream, 0);
}

#include "acvp/answers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "acvp/vector_set_kind.h"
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

// The writer's indent, and the text of one level of it.
constexpr unsigned indent = 2;
constexpr const char* indent_text = "  ";

void put_key(json_writer& w, const char* key) {
    w.Key(key, static_cast<rapidjson::SizeType>(std::char_traits<char>::length(key)));
}

void put_string(json_writer& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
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
    put_string(w, kind.algorithm);
    put_key(w, "mode");
    put_string(w, kind.mode);
    put_key(w, "revision");
    put_string(w, kind.revision);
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

// An element the tool does not answer, as put_json writes it one level down: the JSON library's
// own text, each line after the first indented once more. Only the layout has line ends; a
// string's own are escaped.
void put_carried(json_writer& w, rapidjson::StringBuffer& text, const ordered_json& element) {
    const std::string own = element.dump(indent);
    // The type matters to the writer only for a member's key; this is an array's element.
    w.RawValue("", 0, rapidjson::kNullType);
    const char* at = own.data();
    const char* const end = at + own.size();
    for (const char* line_end; (line_end = static_cast<const char*>(std::memchr(
                                    at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
         at = line_end + 1) {
        const auto len = static_cast<std::size_t>(line_end + 1 - at);
        char* out = text.Push(len + indent);
        std::memcpy(out, at, len);
        std::memcpy(out + len, indent_text, indent);
    }
    std::memcpy(text.Push(static_cast<std::size_t>(end - at)), at,
                static_cast<std::size_t>(end - at));
}

} // namespace

void report_refused(const test_place& at, const char* what) {
    std::fprintf(stderr,
                 "%s: vsId %lld tgId %lld tcId %lld: the library's %s refused the derivation\n",
                 at.file, static_cast<long long>(at.vs_id), static_cast<long long>(at.tg_id),
                 static_cast<long long>(at.tc_id), what);
}

bool answer_vector_set(const fips_run& run, acvp_vector_set& set, const char* req_path) {
    for (acvp_group& group : set.groups) {
        group.answers.resize(group.tests.size() * group.answer_len());
        for (std::size_t j = 0; j < group.tests.size(); ++j) {
            const acvp_test& test = group.tests[j];
            unsigned char* out = group.answers.data() + j * group.answer_len();
            if (!set.kind->answer_test(run, group, test, out,
                                       {req_path, set.vs_id, group.tg_id, test.tc_id})) {
                return false;
            }
        }
    }
    return true;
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
                put_carried(w, text, request[i]);
            }
            pass_on(text, stream, piece);
        }
        w.EndArray();
    }
    text.Put('\n');
    pass_on(text, stream, 0);
}

// The JSON reader on arbitrary bytes: every text is refused with a located fault, or read into a
// document that the writer writes back and the reader reads again to the same text: nothing it
// takes is lost or changed on the way through (raw numbers as their text, strings as their
// bytes, members in their order). Read as a stream, the same text is the same document, or the
// same fault: whole, and with every test of a vector set taken out as it passes (each in its
// place, its members all there, and an empty object left there).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acvpjson/acvp_json.h"
#include "acvpjson/json_writer.h"
#include "canonical_check.h"
#include "textutil/memory_stream.h"

namespace {

std::string written(const json_document& doc) {
    memory_stream out;
    json_writer w(out.get());
    w.value(doc.dom, &doc);
    w.finish();
    return std::string(out.text());
}

// The tests a reading as a stream takes: each object in the tests of a group of a set (the file,
// or an element of its array) whose vsId, an integer, comes before its testGroups; in file order.
std::vector<json_value*> taken_tests(json_value& file) {
    std::vector<json_value*> found;
    const auto in_set = [&](json_value& set) {
        if (!set.IsObject()) {
            return;
        }
        bool vs_id = false;
        for (rapidjson::SizeType i = 0; i < set.MemberCount(); ++i) {
            auto& m = *(set.MemberBegin() + i);
            const std::string_view key(m.name.GetString(), m.name.GetStringLength());
            if (key == "vsId") {
                vs_id = m.value.IsInt64();
            } else if (key == "testGroups" && vs_id && m.value.IsArray()) {
                for (json_value& group : m.value.GetArray()) {
                    // Looked up without the library's operator[], which hands out a shared value
                    // for a missing member; the file is ours to change.
                    auto* tests = const_cast<json_value*>(member(group, "tests"));
                    if (tests == nullptr || !tests->IsArray()) {
                        continue;
                    }
                    for (json_value& t : tests->GetArray()) {
                        if (t.IsObject()) {
                            found.push_back(&t);
                        }
                    }
                }
            }
        }
    };
    if (file.IsArray()) {
        for (json_value& set : file.GetArray()) {
            in_set(set);
        }
    } else {
        in_set(file);
    }
    return found;
}

// Takes every test of a set whose vsId comes first, or none; counts each one's members.
class counting_sink final : public test_sink {
public:
    explicit counting_sink(bool all) : all_(all) {}
    bool takes_test(const streamed_place& at) override { return all_ && at.vs_id.has_value(); }
    void take_test(const json_value& test, const streamed_place& /*at*/) override {
        members.push_back(test.MemberCount());
    }
    std::vector<rapidjson::SizeType> members;

private:
    bool all_;
};

// The text read as a stream, or its fault.
std::optional<json_document> streamed(const std::string& text, test_sink& sink,
                                      std::string& fault) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
        fmemopen(const_cast<char*>(text.data()), text.size(), "rb"), &std::fclose);
    check(text.empty() || in != nullptr);
    if (text.empty()) {
        fault = ": empty file"; // as parse_json_file says it
        return std::nullopt;
    }
    try {
        return read_json_stream(in.get(), &sink);
    } catch (const acvp_error& e) {
        fault = e.pointer + ": " + e.what();
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    counting_sink none(false);
    counting_sink all(true);
    std::string fault_none;
    std::string fault_all;
    std::optional<json_document> whole_stream = streamed(text, none, fault_none);
    std::optional<json_document> taken_stream = streamed(text, all, fault_all);
    try {
        json_document doc = parse_json_file(text);
        const std::string once = written(doc);
        const json_document again = parse_json_file(once);
        check(written(again) == once);
        check(whole_stream && written(*whole_stream) == once);
        // What is left where the tests were taken: the file, each taken test an empty object.
        check(taken_stream.has_value());
        std::vector<rapidjson::SizeType> members;
        for (json_value* test : taken_tests(doc.dom)) {
            members.push_back(test->MemberCount());
            *test = json_value(rapidjson::kObjectType);
        }
        check(members == all.members);
        check(written(*taken_stream) == written(doc));
    } catch (const acvp_error& e) {
        check(e.pointer.empty() || e.pointer[0] == '/');
        check(e.what()[0] != '\0');
        const std::string fault = e.pointer + ": " + e.what();
        check(!whole_stream && fault_none == fault);
        check(!taken_stream && fault_all == fault);
    }
    return 0;
}

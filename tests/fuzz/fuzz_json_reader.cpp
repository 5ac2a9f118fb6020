// The JSON reader on arbitrary bytes: every text is refused with a located fault, or read into a
// document that the writer writes back and the reader reads again to the same text: nothing it
// takes is lost or changed on the way through (raw numbers as their text, strings as their
// bytes, members in their order).
#include <cstdint>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const json_document doc = parse_json_file(std::move(text));
        const std::string once = written(doc);
        const json_document again = parse_json_file(once);
        check(written(again) == once);
    } catch (const acvp_error& e) {
        check(e.pointer.empty() || e.pointer[0] == '/');
        check(e.what()[0] != '\0');
    }
    return 0;
}

// The two JSON readers on arbitrary bytes: the fast one, with the library's reader behind it,
// and the library's reader alone take every text alike, to the same document or the same fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acvp/vector_set.h"
#include "acvpjson/json_text.h"
#include "canonical_check.h"

namespace {

// What a reader made of the text: the document, or the fault's kind, place and message.
struct outcome {
    ordered_json document;
    std::string fault;
};

template <class Parse> outcome read_with(Parse&& parse) {
    try {
        return {parse(), ""};
    } catch (const acvp_error& e) {
        return {nullptr, "at " + e.pointer + ": " + e.what()};
    } catch (const ordered_json::exception& e) {
        return {nullptr, std::string("library: ") + e.what()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const outcome both = read_with([&] { return parse_json_text(text); });
    const outcome library = read_with([&] { return parse_json_text_by_library(text); });
    check(both.fault == library.fault);
    check(both.document == library.document);
    return 0;
}

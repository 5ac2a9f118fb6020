// The ACVP vector-set reader on arbitrary bytes: every input is either refused with a located
// fault or read into values that keep the reader's promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "canonical_check.h"
#include "reading/prompt_kind.h"
#include "reading/vector_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        json_document file = parse_json_file(text);
        for (const located_set& located : find_vector_sets(file.dom)) {
            check(located.object->IsObject());
            const acvp_vector_set set = read_vector_set(file, located);
            check(set.kind != nullptr);
            for (const acvp_group& group : set.groups) {
                check(group.output_lens.size() == set.kind->outputs.size());
                for (const std::size_t len : group.output_lens) {
                    check(len > 0 && len <= 65536 / 8);
                }
                for (std::size_t j = 0; j < group.tests.size(); ++j) {
                    // Every value lies within the request's own text, where it was decoded.
                    for (const byte_span b : group.values(j).values) {
                        const auto* text =
                            reinterpret_cast<const unsigned char*>(file.text->data());
                        check(b.len == 0 ||
                              (b.data >= text && b.data + b.len <= text + file.text->size()));
                    }
                }
            }
        }
    } catch (const acvp_error& e) {
        // A refusal names where the fault is: the file as a whole, or a JSON Pointer in it.
        check(e.pointer.empty() || e.pointer[0] == '/');
        check(e.what()[0] != '\0');
    }
    return 0;
}

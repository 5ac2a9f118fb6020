// The ACVP vector-set reader on arbitrary bytes: every input is either refused with a located
// fault or read into values that keep the reader's promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reading/vector_set.h"
#include "acvp/vector_set_kind.h"
#include "canonical_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const json_document file = parse_json_file(text);
        for (const located_set& located : find_vector_sets(file.dom)) {
            check(located.object->IsObject());
            const acvp_vector_set set = read_vector_set(located);
            check(set.kind != nullptr);
            for (const acvp_group& group : set.groups) {
                check(group.output_lens.size() == set.kind->outputs.size());
                for (const std::size_t len : group.output_lens) {
                    check(len > 0 && len <= 65536 / 8);
                }
                for (const acvp_test& test : group.tests) {
                    // Every value lies within its group's store.
                    for (const stored_bytes b : test.values) {
                        check(b.offset + b.len <= group.bytes.size());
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

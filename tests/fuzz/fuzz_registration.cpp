// Generation from a registration on arbitrary bytes: every input is either refused with a
// located fault or gives vector sets that the tool's own reader takes whole, with request-file
// pairs of what the request format holds; the same seed gives the same files.
#include <cstdint>
#include <string>
#include <vector>

#include "canonical_check.h"
#include "generation/generation.h"
#include "reading/vector_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> notes;
    try {
        const generated_sets sets = generate_vector_sets(text, 1, draw_domain::nist, notes);
        check(!sets.folders.empty());
        for (const tree_folder& f : sets.folders) {
            check(f.files.size() == 2 && f.files[0].name == "prompt.json");
            json_document prompt = parse_json_file(f.files[0].text);
            for (const located_set& located : find_vector_sets(prompt.dom)) {
                check(read_vector_set(prompt, located).kind != nullptr);
            }
        }
        for (const reference::tls_prf_case& c : draw_request_cases(sets.request_groups, 1, 1)) {
            check(!c.extended && c.hash != reference::prf_hash::sha2_512);
            check(c.keys.key_block.size() == c.key_block_len);
        }
        std::vector<std::string> again;
        const generated_sets twice = generate_vector_sets(text, 1, draw_domain::nist, again);
        check(twice.folders.size() == sets.folders.size());
        for (std::size_t i = 0; i < sets.folders.size(); ++i) {
            check(twice.folders[i].files[1].text == sets.folders[i].files[1].text);
        }
    } catch (const acvp_error& e) {
        check(e.pointer.empty() || e.pointer[0] == '/');
        check(e.what()[0] != '\0');
    }
    return 0;
}

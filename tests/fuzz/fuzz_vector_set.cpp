// The ACVP vector-set reader on arbitrary bytes: every input is either refused with a located
// fault or read into values that keep the reader's promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acvp/vector_set.h"
#include "canonical_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ordered_json file = parse_vector_set_file(text);
        for (const located_set& located : find_vector_sets(file)) {
            check(located.object->is_object());
            const acvp_vector_set set = read_vector_set(located);
            for (const acvp_group& group : set.groups) {
                check(group.key_block_len > 0);
                for (const acvp_test& test : group.tests) {
                    check(test.pre_master_secret.len == group.tests.front().pre_master_secret.len);
                    check((set.kdf == acvp_kdf::tls_components
                               ? test.session_hash.len
                               : test.client_hello_random.len) == 0);
                    // Every value lies within its group's store.
                    for (const stored_bytes b : {test.pre_master_secret, test.client_hello_random,
                                                 test.server_hello_random, test.session_hash,
                                                 test.client_random, test.server_random}) {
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

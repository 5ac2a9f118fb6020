/*
 * Builds a request and its answers side by side in memory, in one pass over the cases, so that
 * both carry the same preamble, group headers, COUNT lines and inputs; the results go to the
 * answers alone. Cases are taken in the order given, so a group whose cases lie apart gets its
 * header again.
 */
#include "generation/request_pairs.h"

#include <cstdio>

#include "textutil/memory_stream.h"
#include "textutil/value_output.h"

namespace {

int length_of(const reference::bytes& b) {
    return static_cast<int>(b.size());
}

// A case's input lines, in the request's order.
void put_inputs(std::FILE* out, const reference::tls_prf_case& c) {
    print_hex_value("pre_master_secret", c.pre_master_secret.data(), length_of(c.pre_master_secret),
                    out);
    print_hex_value("serverHello_random", c.server_hello_random.data(),
                    length_of(c.server_hello_random), out);
    print_hex_value("clientHello_random", c.client_hello_random.data(),
                    length_of(c.client_hello_random), out);
    print_hex_value("server_random", c.server_random.data(), length_of(c.server_random), out);
    print_hex_value("client_random", c.client_random.data(), length_of(c.client_random), out);
}

} // namespace

request_pair request_pair_texts(std::span<const reference::tls_prf_case> cases,
                                const std::string& preamble) {
    memory_stream request;
    memory_stream answers;
    for (std::FILE* out : {request.get(), answers.get()}) {
        std::fprintf(out, "# %s\r\n\r\n", preamble.c_str());
    }
    // The previous case, null before the first; it points into the caller's span, so nothing is
    // copied.
    const reference::tls_prf_case* group = nullptr;
    int count = 0;
    for (const reference::tls_prf_case& c : cases) {
        const bool same_group =
            group != nullptr && group->hash == c.hash && group->key_block_len == c.key_block_len;
        for (std::FILE* out : {request.get(), answers.get()}) {
            if (!same_group) {
                // Sizes are held in bytes and printed in bits: a 48-byte secret reads 384.
                std::fprintf(out,
                             "%s\r\n[pre-master secret length = %zu]\r\n"
                             "[key block length = %zu]\r\n\r\n",
                             row_of(c.hash).version_header, 8 * c.pre_master_secret.size(),
                             8 * c.key_block_len);
            }
            std::fprintf(out, "COUNT = %d\r\n", same_group ? count : 0);
        }
        // Advanced only after both texts have their COUNT line, so they agree. A group of three
        // prints 0, 1, 2, and the next group starts at 0 again.
        count = same_group ? count + 1 : 1;
        group = &c;
        put_inputs(request.get(), c);
        put_inputs(answers.get(), c);
        print_hex_value("master_secret", c.keys.master_secret.data(),
                        length_of(c.keys.master_secret), answers.get());
        print_hex_value("key_block", c.keys.key_block.data(), length_of(c.keys.key_block),
                        answers.get());
        for (std::FILE* out : {request.get(), answers.get()}) {
            std::fputs("\r\n", out);
        }
    }
    // Copied into strings of their own, since both memory streams end with this function.
    return {std::string(request.text()), std::string(answers.text())};
}

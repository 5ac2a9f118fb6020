/*
 * Turns one case's decoded values into a 48-byte master secret and a key block, and appends both
 * as hex lines to the response. The group's version and digest bits pick the PRF; two PRF calls
 * then run in order, the second keyed with the first one's output. The master secret lands in the
 * case, the key block in the buffer the group owns.
 */
#include "vectors/tls_key_derivation.h"

#include <cstdio>

#include "textutil/value_output.h"

namespace {

// Spelled as character arrays so that sizeof gives the 13 bytes of the label; a string literal
// would add its terminating null to the PRF's input.
constexpr unsigned char master_secret_label[] = {'m', 'a', 's', 't', 'e', 'r', ' ',
                                                 's', 'e', 'c', 'r', 'e', 't'};
constexpr unsigned char key_expansion_label[] = {'k', 'e', 'y', ' ', 'e', 'x', 'p',
                                                 'a', 'n', 's', 'i', 'o', 'n'};

// `len` must not be negative, as the cast would turn -1 into a huge size.
byte_span span_of(const unsigned char* data, int len) {
    return {data, static_cast<std::size_t>(len)};
}

// Which PRF the group's version and digest bits call for; prints why when there is none.
bool select_prf(const tls_group& group, prf_digest& digest, std::FILE* log) {
    // Version 0, a group before any version header, is turned away here too.
    if (group.tls_version != 10 && group.tls_version != 12) {
        std::fprintf(log, "bad tls version %d\n", group.tls_version);
        return false;
    }
    const std::optional<prf_hash> p = request_file_prf(group.tls_version, group.sha_bits);
    if (!p) {
        std::fprintf(log, "bad shabits %d\n", group.sha_bits);
        return false;
    }
    digest = *p;
    return true;
}

} // namespace

derivation derive_tls_keys(const tls_prf_set& prf, const tls_group& group, tls_case& tcase,
                           buffered_text& rsp, std::FILE* log) {
    prf_digest digest{};
    if (!select_prf(group, digest, log)) {
        return derivation::no_prf;
    }
    approval said = approval::approved;
    // The client's random precedes the server's here, while the key block below takes the server's
    // first. TLS fixes both orders, and swapping either gives other keys.
    const prf_call master{digest,
                          span_of(tcase.pre_master_secret, group.pms_len),
                          {span_of(master_secret_label, sizeof master_secret_label),
                           span_of(tcase.client_hello_random, tcase.client_hello_random_len),
                           span_of(tcase.server_hello_random, tcase.server_hello_random_len)},
                          tcase.master_secret,
                          master_secret_len,
                          &said};
    // Set up before the master secret exists: its span only points at the bytes, which the first
    // call fills before the second reads them.
    const prf_call key_block{digest,
                             span_of(tcase.master_secret, master_secret_len),
                             {span_of(key_expansion_label, sizeof key_expansion_label),
                              span_of(tcase.server_random, tcase.server_random_len),
                              span_of(tcase.client_random, tcase.client_random_len)},
                             group.key_block.get(),
                             static_cast<std::size_t>(group.key_block_len),
                             &said};
    // Both values are computed before either is written, so a failure leaves no half case.
    const prf_call* failed = !tls_prf(prf, master)      ? &master
                             : !tls_prf(prf, key_block) ? &key_block
                                                        : nullptr;
    // The conditional above stops at the first refusal, so no key block is derived from an
    // unfilled master secret, and `failed` is the call to report.
    if (failed != nullptr) {
        std::fputs("Key derivation failed\n", log);
        std::fflush(log); // keep the message ahead of the library's reasons on a terminal
        report_prf_failure(prf, *failed);
        return derivation::refused;
    }
    print_hex_value("master_secret", tcase.master_secret, master_secret_len, rsp);
    print_hex_value("key_block", group.key_block.get(), group.key_block_len, rsp);
    // The approval changes only the return value; both lines are written either way.
    return said == approval::not_approved ? derivation::not_approved : derivation::derived;
}

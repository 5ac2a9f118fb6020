/*
 * Recomputes expected outputs from a test's inputs and returns them as flat byte strings, several
 * values joined without separators. A vector set's test goes to the answer function of its
 * algorithm's generation kind, while the other functions call the reference's PRF, HKDF and key
 * derivation directly. Nothing is kept between calls.
 */
#include "generation/reference_answers.h"

#include <stdexcept>

#include "generation/generation_kind.h"
#include "reading/prompt_kind.h"
#include "reference/tls13_schedule.h"
#include "reference/tls_prf.h"

namespace {

void append_bytes(byte_string& out, const reference::bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}

} // namespace

byte_string reference_answers(const acvp_vector_set& set, const acvp_group& group,
                              std::size_t index) {
    return generating(set.kind->algorithm).answer(group, group.values(index));
}

byte_string reference_prf_output(std::string_view hash, byte_span secret,
                                 std::span<const byte_span> seeds, std::size_t len) {
    reference::bytes seed;
    for (const byte_span& piece : seeds) {
        seed.insert(seed.end(), piece.data, piece.data + piece.len);
    }
    if (hash == "MD5+SHA-1") {
        // The label argument is empty because the seed already begins with the label; passing it
        // here too would hash it twice.
        const reference::bytes out =
            reference::prf(reference::prf_hash::md5_sha1, view_of(secret), "", seed, len);
        return {out.begin(), out.end()};
    }
    const auto h = reference::hash_named(hash);
    if (!h) {
        throw std::logic_error("the reference has no hash of this name");
    }
    const reference::bytes out = reference::p_hash(*h, view_of(secret), seed, len);
    return {out.begin(), out.end()};
}

byte_string reference_early_secret(std::string_view hash, byte_span psk) {
    const auto h = reference::hash_named(hash);
    if (!h) {
        throw std::logic_error("the reference has no hash of this name");
    }
    const reference::bytes zeros(reference::hash_len(*h), 0);
    const reference::bytes out = reference::hkdf_extract(*h, zeros, view_of(psk));
    return {out.begin(), out.end()};
}

std::optional<byte_string> reference_case_answers(const case_answer& c) {
    const std::optional<reference::prf_hash> hash =
        request_file_prf(c.key.tls_version, c.key.sha_bits);
    // Checked before the division below: 1088 bits become 136 bytes, while 1084 leaves a remainder
    // of 4 and gets no answer.
    if (!hash || c.key.key_block_bits <= 0 || c.key.key_block_bits % 8 != 0) {
        return std::nullopt;
    }
    // In input_keys' order: pre_master_secret, serverHello_random, clientHello_random,
    // server_random, client_random.
    const auto& in = c.inputs;
    // Each client random goes before its server counterpart here, so indexes 2 and 4 precede 1 and
    // 3. Swapped arguments would still compile and give wrong keys.
    const reference::tls_keys keys =
        reference::derive_tls_keys(*hash, in[0], in[2], in[1], in[4], in[3],
                                   static_cast<std::size_t>(c.key.key_block_bits / 8));
    byte_string out(keys.master_secret.begin(), keys.master_secret.end());
    append_bytes(out, keys.key_block);
    return out;
}

// The reference's answers to a vector set that the readers read: what every test should have
// been, from its inputs alone, without the module.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "reading/answer_file.h"
#include "reading/vector_set.h"

// The outputs of the test at `index` of `group`, one after another as the group's output_lens
// say.
byte_string reference_answers(const acvp_vector_set& set, const acvp_group& group,
                              std::size_t index);

// The master secret and key block of a request file's case, one after the other; none for a
// case of a PRF the format does not hold.
std::optional<byte_string> reference_case_answers(const case_answer& c);

// The reference's TLS PRF output of `len` bytes of a secret and seed pieces (the label first):
// on one hash by ACVP's name ("SHA2-256", "SHA-1"), TLS 1.2's P_hash over the whole secret; on
// "MD5+SHA-1", TLS 1.0/1.1's halves.
byte_string reference_prf_output(std::string_view hash, byte_span secret,
                                 std::span<const byte_span> seeds, std::size_t len);
// The reference's TLS 1.3 early secret: HKDF-Extract of the psk with L zero bytes as its salt.
byte_string reference_early_secret(std::string_view hash, byte_span psk);

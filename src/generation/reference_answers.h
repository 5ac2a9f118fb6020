// The reference's answers to a vector set that the readers read: what every test should have
// been, from its inputs alone, without the module.
#pragma once

#include <cstddef>
#include <optional>

#include "reading/answer_file.h"
#include "reading/vector_set.h"

// The outputs of the test at `index` of `group`, one after another as the group's output_lens
// say.
byte_string reference_answers(const acvp_vector_set& set, const acvp_group& group,
                              std::size_t index);

// The master secret and key block of a request file's case, one after the other; none for a
// case of a PRF the format does not hold.
std::optional<byte_string> reference_case_answers(const case_answer& c);

// The pre-flight's vector sets: the registration of what the loaded module serves, and vector
// sets drawn over a registration's whole domain with answers from the reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/fips_mode.h"
#include "output/published_folder.h"
#include "reference/tls_prf.h"

// A folder of one kind, named as NIST names its sample folders, holding prompt.json and
// expectedResults.json.
using generated_folder = tree_folder;

struct generated_sets {
    std::vector<generated_folder> folders;
    // The TLS PRF cases of the prompts that the request-file format holds, in their order.
    std::vector<reference::tls_prf_case> request_cases;
};

// The registration (the protocol array with "algorithms") of every kind the module serves, as
// text, or nullopt when it serves none; `notes` says what is left out and why.
std::optional<std::string> module_registration(const fips_run& run,
                                               std::vector<std::string>& notes);

// Reads a registration in any of its forms (the protocol array, the object with "algorithms",
// one capability object, an array of them) and draws the vector sets of its TLS KDFs from
// `seed`. Objects of other algorithms are named in `notes` and passed over. Throws acvp_error
// with the place of a fault, also when it holds no TLS KDF. Depends on nothing but its text
// and the seed.
generated_sets generate_vector_sets(const std::string& registration, std::uint64_t seed,
                                    std::vector<std::string>& notes);

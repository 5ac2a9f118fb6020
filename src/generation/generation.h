// The pre-flight's vector sets, drawn from a registration as NIST's server would draw them or
// over the registration's whole domain, with answers from the reference alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generation/draw_domain.h"
#include "output/published_folder.h"
#include "reference/tls_prf.h"

// A group of TLS PRF cases for a request file: its PRF, key block length and how many cases.
struct request_group {
    reference::prf_hash hash = reference::prf_hash::sha2_256;
    std::size_t key_block_len = 0; // bytes
    int cases = 0;
};

struct generated_sets {
    // One folder a kind, named as NIST names its sample folders, holding prompt.json and
    // expectedResults.json.
    std::vector<tree_folder> folders;
    // The groups of the prompts' TLS PRF tests that the request-file format holds, in order.
    std::vector<request_group> request_groups;
    std::string registration; // the text as read, when read from a file
};

// Reads a registration in any of its forms (the protocol array, the object with "algorithms",
// one capability object, an array of them) and draws the vector sets of its TLS KDFs from
// `seed`. Objects of other algorithms are named in `notes` and passed over. Throws acvp_error
// with the place of a fault, also when it holds no TLS KDF. Depends on nothing but its text,
// the seed and the domain.
generated_sets generate_vector_sets(const std::string& registration, std::uint64_t seed,
                                    draw_domain domain, std::vector<std::string>& notes);

// The same from the registration file at `path` ("-": standard input), or nullopt after reporting
// its fault on standard error ("PATH: POINTER: what"); what it passes over is named there too.
std::optional<generated_sets> read_registration(const char* path, std::uint64_t seed,
                                                draw_domain domain);

// The groups of the TLS 1.0/1.1 PRF that a registration of kdf-components v1.0/1.1 alone gives.
std::vector<request_group> tls10_request_groups(draw_domain domain);

// The cases of the groups, each drawn anew from `seed` and the stream `stream` (so that two
// request files of one seed share no input), with answers from the reference.
std::vector<reference::tls_prf_case> draw_request_cases(const std::vector<request_group>& groups,
                                                        std::uint64_t seed, std::uint32_t stream);

// The file at the top of a generated tree that says what made it: the seed, the domain, the
// tool's version and the registration's text as it was read.
inline constexpr char record_file_name[] = "generated-by.json";
std::string record_text(std::uint64_t seed, draw_domain domain, const char* tool_version,
                        const std::string& registration);

// Request files and their answer files written from cases with known answers, as the pre-flight
// generates them.
#pragma once

#include <span>
#include <string>

#include "reference/tls_prf.h"

struct request_pair {
    std::string request; // what a lab receives
    std::string answers; // the same in the response format, with each case's results
};

// The cases in groups of one PRF and key block length, each group as consecutive cases hold
// it, under a preamble of one comment line (given without its "# ") and a blank line; lines end
// in CR LF as NIST's do. Only what the format holds may be given: the TLS
// 1.0/1.1 PRF and TLS 1.2 with SHA-256 or SHA-384, no extended master secret.
request_pair request_pair_texts(std::span<const reference::tls_prf_case> cases,
                                const std::string& preamble);

// Reporting of the crypto library's error queue.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Empties the calling thread's error queue onto `out` (standard error by default), oldest entry
// first, one line each. Returns the number of lines written. With `reasons`, also gives the
// library's text of each reason it has one for, once each, in their order.
int dump_error_queue(std::FILE* out = stderr, std::vector<std::string>* reasons = nullptr);

// Empties it without a word: after a probe, whose refusal is an answer.
void forget_library_errors();

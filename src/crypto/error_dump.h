// Reporting of the crypto library's error queue.
#pragma once

#include <cstdio>

// Empties the calling thread's error queue onto `out` (standard error by default), oldest entry
// first, one line each. Returns the number of lines written.
int dump_error_queue(std::FILE* out = stderr);

// Empties it without a word: after a probe, whose refusal is an answer.
void forget_library_errors();

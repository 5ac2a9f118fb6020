// Output of computed values as response-file lines.
#pragma once

#include <cstdio>

// Writes "name = " followed by two lowercase hex digits per byte and CR LF. A count of zero
// or less writes no digits. Neither checks nor flushes the stream.
void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream);

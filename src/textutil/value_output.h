// Output of computed values as response-file lines.
#pragma once

#include <cstddef>
#include <cstdio>

#include "textutil/buffered_text.h"

// Puts two hex digits of each of `count` bytes at `out`, in lower or upper case; returns the end.
char* put_hex_digits(const unsigned char* bytes, std::size_t count, char* out, bool upper);

// Writes "name = " followed by two lowercase hex digits per byte and CR LF. A count of zero
// or less writes no digits. Neither checks nor flushes the stream.
void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream);
// The same into gathered text.
void print_hex_value(const char* name, const unsigned char* bytes, int count, buffered_text& out);

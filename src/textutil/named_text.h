// A file's text to read: the file at a path, or a text already in memory under a name that
// messages give in place of the path.
#pragma once

#include <cstdio>
#include <string>

struct named_text {
    const char* name;                  // the path, or the name of the text in memory
    const std::string* text = nullptr; // the text itself, when it is in memory
};

// The text as a stream to read: the file opened at its path, or a stream over the text in memory.
// Null with errno set when it cannot be had.
std::FILE* open_text(const named_text& t);

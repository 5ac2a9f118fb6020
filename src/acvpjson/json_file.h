// A JSON file read whole, and its faults reported as the tool reports them.
#pragma once

#include <string>

#include "acvpjson/acvp_json.h"
#include "textutil/named_text.h"

// The whole file, with the room its parsing needs, or false with the reason on standard error.
bool read_file_text(const char* path, std::string& text);

// The same, "-" being standard input, which messages name as `standard_input_name`.
inline constexpr char standard_input_name[] = "(standard input)";
bool read_input_text(const char* path, std::string& text);

// "PATH: POINTER: what" on standard error, or "PATH: what" for the file as a whole.
void report_json_error(const char* path, const acvp_error& e);

// The file's JSON, from the file or from the text in memory that `source` names; false with its
// fault (or why it cannot be read) on standard error.
bool read_json_file(const named_text& source, json_document& doc);

// The file's JSON read as a stream, without its text, its tests handed to `sink` as they come
// (read_json_stream); false with its fault (or why it cannot be read) on standard error.
bool read_json_file_streaming(const char* path, json_document& doc, test_sink& sink);

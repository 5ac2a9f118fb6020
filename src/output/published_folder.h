// A folder of new files that appears only whole, and never in place of anything that exists.
#pragma once

#include <span>
#include <string>

struct folder_file {
    std::string name; // a plain file name
    std::string text;
};

// Writes the files into a temporary folder beside `path` and renames it to `path`, which must
// not exist. An interrupted run, a write error or a name that has come into being meanwhile
// leaves nothing behind. Returns 0, or the errno of the failure.
int publish_folder(const std::string& path, std::span<const folder_file> files);

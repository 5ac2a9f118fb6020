// A tree of new folders that appears only whole, and never in place of anything that exists.
#pragma once

#include <span>
#include <string>
#include <vector>

struct folder_file {
    std::string name; // a plain file name
    std::string text;
};

// A folder of files, by its path below the tree's top (a plain name, or names joined by '/'); the
// name "" stands for the top itself, whose files are top entries of the tree.
struct tree_folder {
    std::string name;
    std::vector<folder_file> files;
};

// What a tree's publishing found: 0, or the errno of the failure, the path it concerns, whether
// it was the making of `dir` itself that failed, and whether the path is a file of the top.
struct publish_result {
    int error = 0;
    std::string path;
    bool making_dir = false;
    bool file = false;
};

// Puts every folder into `dir` (made when it does not exist; it may hold other things); no top
// entry of the tree may exist there. The folders are written into a temporary folder in `dir` first
// and moved into place together with every signal held; a write error, a move that fails or a
// signal before the last move leaves nothing of the run behind, `dir` itself included when the run
// made it.
publish_result publish_tree(const std::string& dir, std::span<const tree_folder> folders);

// "Cannot write folder: PATH, REASON" (or make, or file) on standard error.
void report_publish_failure(const publish_result& r);

// A tree of new folders that appears only whole, and never in place of anything that exists.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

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
    // Once published: the folder the tree became, and the mode of the empty folder it replaced.
    std::string target = {};
    bool replaced = false;
    mode_t mode = 0;
};

// The name every staging folder of a tree begins with, beside the tree's place: what SIGKILL can
// leave there.
inline constexpr char staging_prefix[] = ".tls-kdf-vectors.";

// Whether `dir` can take a tree: 0 when it does not exist or is an empty folder (through a link
// too), else the errno that says why not (EEXIST, ENOTEMPTY, ...).
int tree_place_fault(const std::string& dir);

// A tree written whole into its staging folder beside its place, not named yet: removed, with
// everything in it, when it goes unnamed (a signal included).
class staged_tree {
public:
    staged_tree() = default;
    staged_tree(const staged_tree&) = delete;
    staged_tree& operator=(const staged_tree&) = delete;
    ~staged_tree();

private:
    friend publish_result stage_tree(const std::string&, std::span<const tree_folder>,
                                     staged_tree&);
    friend publish_result name_tree(staged_tree&);
    std::string dir_;
    std::string target_; // what the tree replaces: `dir`, or the folder its link names
    bool replaces_ = false;
    mode_t mode_ = 0;
    std::string staging_;
    std::vector<std::string> paths_;  // files before their folder, the staging folder last
    std::vector<const char*> signal_; // paths_, then null: for a signal
    int signal_handle_ = -1;
    bool published_ = false;
};

// Writes the folders into a staging folder beside `dir`, `dir` being new or an empty folder
// (which the tree will replace, taking its mode; a link to one is followed), every file and
// folder flushed to disk. A failure or a signal leaves nothing of the run behind.
publish_result stage_tree(const std::string& dir, std::span<const tree_folder> folders,
                          staged_tree& tree);
// Gives the staged tree its name by one rename, with every signal held unless the caller holds
// them already: after it the tree is whole; a rename that fails leaves `dir` as it was.
publish_result name_tree(staged_tree& tree);

// Both: makes `dir` the tree of the folders, whole or not at all.
publish_result publish_tree(const std::string& dir, std::span<const tree_folder> folders);

// Takes back a tree this run published (another report of the run failed): the tree goes, and
// an empty folder it replaced is made again with its mode.
void withdraw_tree(const publish_result& published);

// "Cannot write folder: PATH, REASON" (or make, or file) on standard error.
void report_publish_failure(const publish_result& r);

#include "output/published_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/response_file.h"
#include "output/signal_cleanup.h"

namespace {

// A file written whole; false with errno set.
bool write_file(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            close(fd);
            errno = e;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // On disk before the tree takes its name, so that a power cut leaves no empty file in it.
    if (fsync(fd) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    return close(fd) == 0;
}

// Removes the files of the list, then its folders (the list is files before their folder).
void remove_all(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        if (unlink(p.c_str()) != 0 && errno == EISDIR) {
            rmdir(p.c_str());
        }
    }
}

// A tree's entries as paths below its top: each top entry once, every folder (each leading part
// of a folder's name) before what it holds, and every file with its text.
struct tree_layout {
    std::set<std::string> top_files; // the top entries that are files
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, const std::string*>> files;
    // Files, then folders, those below first: the order in which they can be removed.
    std::vector<std::string> removal_order() const {
        std::vector<std::string> order;
        for (const auto& f : files) {
            order.push_back(f.first);
        }
        order.insert(order.end(), folders.rbegin(), folders.rend());
        return order;
    }
};

tree_layout layout_of(std::span<const tree_folder> folders) {
    tree_layout l;
    std::set<std::string> known;
    for (const tree_folder& f : folders) {
        if (f.name.empty()) {
            for (const folder_file& file : f.files) {
                l.top_files.insert(file.name);
                l.files.emplace_back(file.name, &file.text);
            }
            continue;
        }
        for (std::size_t end = 0; end != std::string::npos;) {
            end = f.name.find('/', end + 1);
            const std::string part = f.name.substr(0, end);
            if (known.insert(part).second) {
                l.folders.push_back(part);
            }
        }
        for (const folder_file& file : f.files) {
            l.files.emplace_back(f.name + "/" + file.name, &file.text);
        }
    }
    return l;
}

} // namespace

int tree_place_fault(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    // A link is followed to the folder it names; one that names nothing is no place for a tree.
    if (S_ISLNK(st.st_mode) && stat(dir.c_str(), &st) != 0) {
        return EEXIST;
    }
    if (!S_ISDIR(st.st_mode)) {
        return EEXIST;
    }
    std::error_code ec;
    const bool empty = std::filesystem::is_empty(dir, ec);
    return ec ? ec.value() : empty ? 0 : ENOTEMPTY;
}

staged_tree::~staged_tree() {
    const signals_held held;
    if (!published_) {
        remove_all(paths_);
    }
    forget_temp_paths(signal_handle_);
}

publish_result stage_tree(const std::string& dir, std::span<const tree_folder> folders,
                          staged_tree& t) {
    const tree_layout layout = layout_of(folders);
    if (const int err = tree_place_fault(dir); err != 0) {
        return {err, dir};
    }
    // An empty folder (or the one a link names) is replaced by the tree, which takes its mode; a
    // new one gets the mode a new folder gets.
    t.dir_ = dir;
    t.target_ = dir;
    t.mode_ = new_file_mode(0777);
    if (struct stat st{}; stat(dir.c_str(), &st) == 0) {
        std::error_code ec;
        t.target_ = std::filesystem::canonical(dir, ec).string();
        if (ec) {
            return {ec.value(), dir};
        }
        t.mode_ = st.st_mode & 07777;
        t.replaces_ = true;
    }
    const std::string parent = folder_holding(t.target_);
    // A fault is reported under the top entry it concerns, `p` being a path below the top.
    const auto fault_at = [&](int err, const std::string& p) {
        const std::string top = p.substr(0, p.find('/'));
        return publish_result{err, dir + "/" + top, false, layout.top_files.contains(top)};
    };
    {
        const signals_held held;
        // Beside the target, on its file system, named for the tool: one left by SIGKILL tells
        // where it came from.
        t.staging_ = parent + "/" + staging_prefix + "XXXXXX";
        if (mkdtemp(t.staging_.data()) == nullptr) {
            return {errno, dir, true};
        }
        // Every path is known now that the staging folder has its name; nothing below is made
        // before it is listed here.
        for (const std::string& p : layout.removal_order()) {
            t.paths_.push_back(t.staging_ + "/" + p);
        }
        t.paths_.push_back(t.staging_);
        for (const std::string& p : t.paths_) {
            t.signal_.push_back(p.c_str());
        }
        t.signal_.push_back(nullptr);
        t.signal_handle_ = remove_on_signal(t.signal_.data());
    }
    for (const std::string& folder : layout.folders) {
        if (mkdir((t.staging_ + "/" + folder).c_str(), 0777) != 0) {
            return fault_at(errno, folder);
        }
    }
    for (const auto& [file, text] : layout.files) {
        if (!write_file(t.staging_ + "/" + file, *text)) {
            return fault_at(errno, file);
        }
    }
    // Each folder's names are on disk before the tree takes its own.
    for (auto folder = layout.folders.rbegin(); folder != layout.folders.rend(); ++folder) {
        if (!sync_folder(t.staging_ + "/" + *folder)) {
            return fault_at(errno, *folder);
        }
    }
    if (chmod(t.staging_.c_str(), t.mode_) != 0 || !sync_folder(t.staging_)) {
        return {errno, dir};
    }
    return {};
}

publish_result name_tree(staged_tree& t) {
    // One rename, with the signals held: the tree is staged or whole, never in part.
    const signals_held held;
    const int moved = renameat2(AT_FDCWD, t.staging_.c_str(), AT_FDCWD, t.target_.c_str(),
                                t.replaces_ ? 0 : RENAME_NOREPLACE);
    if (moved != 0) {
        // Filled or made by someone else meanwhile: theirs stays.
        return {errno, t.dir_};
    }
    // Forgotten before any signal is let through: from here on the tree is the user's.
    t.published_ = true;
    forget_temp_paths(t.signal_handle_);
    t.signal_handle_ = -1;
    // The new name on disk too; the tree is whole either way, so a failure here is not the
    // tree's.
    sync_folder(folder_holding(t.target_));
    publish_result done;
    done.target = t.target_;
    done.replaced = t.replaces_;
    done.mode = t.mode_;
    return done;
}

publish_result publish_tree(const std::string& dir, std::span<const tree_folder> folders) {
    staged_tree t;
    if (publish_result r = stage_tree(dir, folders, t); r.error != 0) {
        return r;
    }
    return name_tree(t);
}

void withdraw_tree(const publish_result& published) {
    std::error_code ec;
    std::filesystem::remove_all(published.target, ec);
    if (published.replaced && mkdir(published.target.c_str(), published.mode) == 0) {
        chmod(published.target.c_str(), published.mode);
    }
}

void report_publish_failure(const publish_result& r) {
    std::fprintf(stderr, "Cannot %s %s: %s, %s\n", r.making_dir ? "make" : "write",
                 r.file ? "file" : "folder", r.path.c_str(), std::strerror(r.error));
}

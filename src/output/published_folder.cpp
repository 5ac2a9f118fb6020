#include "output/published_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The run's temporary tree: the staging folder, its folders and their files, and `dir` when the
// run made it; removed unless published.
struct staged_tree {
    std::string staging;
    std::vector<std::string> paths;  // files before their folder, the staging folder, dir
    std::vector<const char*> signal; // paths, then null: for a signal
    bool published = false;

    ~staged_tree() {
        const signals_held held;
        if (!published) {
            remove_all(paths);
        }
        forget_temp_paths();
    }
};

} // namespace

namespace {

// A tree's entries as paths below its top: each top entry once, every folder (each leading part
// of a folder's name) before what it holds, and every file with its text.
struct tree_layout {
    std::vector<std::string> tops;
    std::set<std::string> top_files; // the tops that are files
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
                l.tops.push_back(file.name);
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
                if (part.find('/') == std::string::npos) {
                    l.tops.push_back(part);
                }
            }
        }
        for (const folder_file& file : f.files) {
            l.files.emplace_back(f.name + "/" + file.name, &file.text);
        }
    }
    return l;
}

// The paths of `order` that lie in `top`, under `base`.
std::vector<std::string> within(const std::vector<std::string>& order, const std::string& top,
                                const std::string& base) {
    std::vector<std::string> paths;
    for (const std::string& p : order) {
        if (p == top || (p.starts_with(top) && p[top.size()] == '/')) {
            paths.emplace_back(base).append("/").append(p);
        }
    }
    return paths;
}

} // namespace

publish_result publish_tree(const std::string& dir, std::span<const tree_folder> folders) {
    const tree_layout layout = layout_of(folders);
    const std::vector<std::string> order = layout.removal_order();
    // A fault is reported under the top entry it concerns, `p` being a path below the top.
    const auto fault_at = [&](int err, const std::string& p) {
        const std::string top = p.substr(0, p.find('/'));
        return publish_result{err, dir + "/" + top, false, layout.top_files.contains(top)};
    };
    // Every target is free before anything is made.
    for (const std::string& top : layout.tops) {
        struct stat st {};
        if (const int err = lstat((dir + "/" + top).c_str(), &st) == 0 ? EEXIST : errno;
            err != ENOENT) {
            return fault_at(err, top);
        }
    }
    staged_tree t;
    {
        const signals_held held;
        const bool made_dir = mkdir(dir.c_str(), 0777) == 0;
        if (!made_dir && errno != EEXIST) {
            return {errno, dir, true};
        }
        // Named for the tool, so that one left by SIGKILL tells where it came from.
        t.staging = temp_path_beside(dir + "/tls-kdf-vectors");
        if (mkdtemp(t.staging.data()) == nullptr) {
            const int err = errno;
            if (made_dir) {
                rmdir(dir.c_str());
            }
            return {err, dir};
        }
        // Every path is known now that the staging folder has its name; nothing below is made
        // before it is listed here.
        for (const std::string& p : order) {
            t.paths.push_back(t.staging + "/" + p);
        }
        t.paths.push_back(t.staging);
        if (made_dir) {
            t.paths.push_back(dir);
        }
        for (const std::string& p : t.paths) {
            t.signal.push_back(p.c_str());
        }
        t.signal.push_back(nullptr);
        remove_on_signal(t.signal.data());
    }
    for (const std::string& folder : layout.folders) {
        if (mkdir((t.staging + "/" + folder).c_str(), 0777) != 0) {
            return fault_at(errno, folder);
        }
    }
    for (const auto& [file, text] : layout.files) {
        if (!write_file(t.staging + "/" + file, *text)) {
            return fault_at(errno, file);
        }
    }
    // Every top entry moves with the signals held, so that a signal sees the tree staged or
    // whole.
    const signals_held held;
    for (std::size_t i = 0; i < layout.tops.size(); ++i) {
        const std::string target = dir + "/" + layout.tops[i];
        if (renameat2(AT_FDCWD, (t.staging + "/" + layout.tops[i]).c_str(), AT_FDCWD,
                      target.c_str(), RENAME_NOREPLACE) != 0) {
            const publish_result failed = fault_at(errno, layout.tops[i]);
            // What moved already goes, file by file, as the staged rest does.
            for (std::size_t j = 0; j < i; ++j) {
                remove_all(within(order, layout.tops[j], dir));
            }
            return failed;
        }
    }
    rmdir(t.staging.c_str());
    // Forgotten before any signal is let through: from here on the tree is the user's.
    t.published = true;
    forget_temp_paths();
    return {};
}

void report_publish_failure(const publish_result& r) {
    std::fprintf(stderr, "Cannot %s %s: %s, %s\n", r.making_dir ? "make" : "write",
                 r.file ? "file" : "folder", r.path.c_str(), std::strerror(r.error));
}

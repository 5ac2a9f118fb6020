#include "output/published_folder.h"

#include <cerrno>
#include <cstdio>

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

publish_result publish_tree(const std::string& dir, std::span<const tree_folder> folders) {
    // Every target is free before anything is made.
    for (const tree_folder& f : folders) {
        const std::string path = dir + "/" + f.name;
        struct stat st {};
        if (const int err = lstat(path.c_str(), &st) == 0 ? EEXIST : errno; err != ENOENT) {
            return {err, path};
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
        for (const tree_folder& f : folders) {
            for (const folder_file& file : f.files) {
                t.paths.push_back(t.staging + "/" + f.name + "/" + file.name);
            }
            t.paths.push_back(t.staging + "/" + f.name);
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
    for (const tree_folder& f : folders) {
        const std::string folder = t.staging + "/" + f.name;
        if (mkdir(folder.c_str(), 0777) != 0) {
            return {errno, dir + "/" + f.name};
        }
        for (const folder_file& file : f.files) {
            if (!write_file(folder + "/" + file.name, file.text)) {
                return {errno, dir + "/" + f.name};
            }
        }
    }
    // Every folder moves with the signals held, so that a signal sees the tree staged or whole.
    const signals_held held;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string target = dir + "/" + folders[i].name;
        if (renameat2(AT_FDCWD, (t.staging + "/" + folders[i].name).c_str(), AT_FDCWD,
                      target.c_str(), RENAME_NOREPLACE) != 0) {
            publish_result failed{errno, target};
            // What moved already goes, file by file, as the staged rest does.
            std::vector<std::string> moved;
            for (const tree_folder& done : folders.first(i)) {
                for (const folder_file& file : done.files) {
                    moved.push_back(dir + "/" + done.name + "/" + file.name);
                }
                moved.push_back(dir + "/" + done.name);
            }
            remove_all(moved);
            return failed;
        }
    }
    rmdir(t.staging.c_str());
    // Forgotten before any signal is let through: from here on the tree is the user's.
    t.published = true;
    forget_temp_paths();
    return {};
}

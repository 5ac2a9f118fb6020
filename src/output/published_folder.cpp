#include "output/published_folder.h"

#include <cerrno>
#include <cstdio>
#include <vector>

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

// The temporary folder and its files, removed unless published.
struct temp_folder {
    std::string dir;
    std::vector<std::string> files;
    std::vector<const char*> paths; // files, then the folder, then null: for a signal
    bool published = false;

    ~temp_folder() {
        if (!published) {
            const signals_held held;
            for (const std::string& f : files) {
                unlink(f.c_str());
            }
            rmdir(dir.c_str());
        }
        forget_temp_paths();
    }
};

} // namespace

int publish_folder(const std::string& path, std::span<const folder_file> files) {
    temp_folder t;
    t.dir = temp_path_beside(path);
    {
        const signals_held held;
        if (mkdtemp(t.dir.data()) == nullptr) {
            return errno;
        }
        // The files' paths take the random suffix now in place.
        t.files.reserve(files.size());
        for (const folder_file& f : files) {
            t.files.push_back(t.dir + "/" + f.name);
            t.paths.push_back(t.files.back().c_str());
        }
        t.paths.push_back(t.dir.c_str());
        t.paths.push_back(nullptr);
        remove_on_signal(t.paths.data());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!write_file(t.files[i], files[i].text)) {
            return errno;
        }
    }
    // The folder takes the usual mode of a new one, not mkdtemp's private one.
    chmod(t.dir.c_str(), new_file_mode(0777));
    const signals_held held;
    if (renameat2(AT_FDCWD, t.dir.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        return errno;
    }
    t.published = true;
    return 0;
}

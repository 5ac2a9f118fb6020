#include "output/response_file.h"

#include "output/signal_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room left in a file name for the leading dot and the random suffix.
constexpr std::size_t max_temp_stem = 200;
// Links followed before giving up, as the kernel does.
constexpr int max_link_hops = 40;

void use_buffer(response_file& rsp, char* buffer, std::size_t size) {
    if (buffer != nullptr) {
        std::setvbuf(rsp.stream.get(), buffer, _IOFBF, size);
    }
}

int open_in_place(response_file& rsp, const char* path, char* buffer, std::size_t size) {
    rsp.target = path;
    rsp.stream.reset(std::fopen(path, "w"));
    if (!rsp.stream) {
        return errno;
    }
    use_buffer(rsp, buffer, size);
    return 0;
}

// The number that `text` spells in decimal digits alone, or -1.
long decimal(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The tool's own descriptor that a path free of links, "." and ".." names (/dev/fd/N,
// /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N, /proc/PID/task/TID/fd/N), or -1.
int own_descriptor(std::string_view path) {
    constexpr std::size_t most = 7; // one more than the longest form has
    std::string_view part[most];
    std::size_t parts = 0;
    for (std::size_t at = 1; parts < most && at <= path.size(); ++parts) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        part[parts] = path.substr(at, end - at);
        at = end + 1;
    }
    const bool whole = parts < most;
    const auto fd_at = [&](std::size_t i) {
        return parts == i + 2 && part[i] == "fd" ? decimal(part[i + 1]) : -1;
    };
    if (!whole || parts < 3) {
        return -1;
    }
    if (part[0] == "dev") {
        return static_cast<int>(fd_at(1));
    }
    if (part[0] != "proc") {
        return -1;
    }
    const bool self = part[1] == "self" || part[1] == "thread-self" ||
                      decimal(part[1]) == static_cast<long>(getpid());
    if (!self) {
        return -1;
    }
    if (part[2] == "task") {
        return decimal(part[3]) >= 0 ? static_cast<int>(fd_at(4)) : -1;
    }
    return static_cast<int>(fd_at(2));
}

// What a response path reaches once every link, ".", ".." and repeated "/" is resolved as the
// kernel would: one of the tool's own descriptors, or a file that need not exist (a dangling
// link is published through, beside the file it names).
struct reached {
    int descriptor = -1;
    std::string file; // when no descriptor: absolute, links resolved as far as they exist
};

int resolve_path(const char* path, reached& out) {
    std::string done; // resolved so far, "" for the root
    if (*path != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (getcwd(cwd.data(), cwd.size()) == nullptr) {
            out.file = path;
            return 0;
        }
        cwd.resize(std::strlen(cwd.data()));
        done = std::move(cwd);
        if (done == "/") {
            done.clear();
        }
    }
    std::string todo = path;
    std::string dest(PATH_MAX, '\0');
    for (int hops = 0;;) {
        const std::size_t begin = todo.find_first_not_of('/');
        if (begin == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(todo.find('/', begin), todo.size());
        const std::string part = todo.substr(begin, end - begin);
        todo.erase(0, end);
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            done.resize(std::min(done.rfind('/'), done.size()));
            continue;
        }
        std::string next = done;
        next += '/';
        next += part;
        const bool last = todo.find_first_not_of('/') == std::string::npos;
        if (const int fd = last ? own_descriptor(next) : -1; fd >= 0) {
            out.descriptor = fd;
            return 0;
        }
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0) {
            // Not there (yet): the rest is taken as it stands.
            out.file = next + todo;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = std::move(next);
            continue;
        }
        if (++hops > max_link_hops) {
            return ELOOP;
        }
        const ssize_t n = readlink(next.c_str(), dest.data(), dest.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) == dest.size()) {
            return ENAMETOOLONG;
        }
        // A relative link is read from the directory that holds it.
        todo.insert(0, dest.data(), static_cast<std::size_t>(n));
        if (dest[0] == '/') {
            done.clear();
        }
    }
    out.file = done.empty() ? "/" : done;
    return 0;
}

// Writes through the descriptor as it stands: whatever it names (a log opened for appending, a
// pipe, a terminal) is neither replaced nor truncated.
int open_descriptor(response_file& rsp, const std::string& path, int fd, char* buffer,
                    std::size_t size) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        return EBADF;
    }
    rsp.target = path;
    rsp.on_stdout = fd == STDOUT_FILENO || is_open_file(fd, STDOUT_FILENO);
    // What the tool wrote before stays before the response.
    std::fflush(stdout);
    if (fd == STDOUT_FILENO) {
        // One stream for the response and the trace keeps their lines in order.
        rsp.stream.reset(stdout);
        rsp.borrowed = true;
        return 0;
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return errno;
    }
    rsp.stream.reset(fdopen(copy, "w"));
    if (!rsp.stream) {
        const int e = errno;
        close(copy);
        return e;
    }
    use_buffer(rsp, buffer, size);
    return 0;
}

// "Cannot write file: PATH, REASON", or "Cannot write standard output: REASON" for "-".
void report_write_failure(const char* path, int err) {
    if (std::strcmp(path, "-") == 0) {
        std::fprintf(stderr, "Cannot write standard output: %s\n", std::strerror(err));
    } else {
        std::fprintf(stderr, "Cannot write file: %s, %s\n", path, std::strerror(err));
    }
}

void drop_temp(response_file& rsp) {
    const signals_held held;
    unlink(rsp.temp.c_str());
    forget_temp_paths(rsp.temp_handle);
    rsp.temp_handle = -1;
    rsp.temp.clear();
}

// Gives a borrowed stream back, flushed; returns the errno of a failed flush, or 0. A failure
// is its owner's to report, once: what the stream still holds is dropped with its error.
int return_borrowed(response_file& rsp) {
    std::FILE* stream = rsp.stream.release();
    rsp.borrowed = false;
    const int err = std::fflush(stream) != 0 ? errno : 0;
    if (err != 0 || rsp.error != 0) {
        __fpurge(stream);
        std::clearerr(stream);
    }
    return err;
}

} // namespace

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string folder_holding(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_folder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    const int e = errno;
    close(fd);
    errno = e;
    return synced;
}

bool names_same_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && same_file(sa, sb);
}

bool names_open_file(const char* path, int fd) {
    struct stat sa {};
    struct stat sb {};
    return stat(path, &sa) == 0 && fstat(fd, &sb) == 0 && same_file(sa, sb);
}

bool is_open_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && same_file(sa, sb);
}

std::string temp_path_beside(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t stem = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, stem) + "." + target.substr(stem, max_temp_stem) + ".XXXXXX";
}

mode_t new_file_mode(mode_t bits) {
    const mode_t mask = umask(0);
    umask(mask);
    return bits & ~mask;
}

response_file::~response_file() {
    discard_response(*this);
}

int open_response(response_file& rsp, const char* path, char* buffer, std::size_t buffer_size) {
    if (*path == '\0') {
        return open_in_place(rsp, path, buffer, buffer_size);
    }
    reached where;
    if (const int err = resolve_path(path, where); err != 0) {
        return err;
    }
    if (where.descriptor >= 0) {
        return open_descriptor(rsp, path, where.descriptor, buffer, buffer_size);
    }
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    if ((!exists && errno != ENOENT) || (exists && !S_ISREG(st.st_mode))) {
        return open_in_place(rsp, path, buffer, buffer_size);
    }
    std::string target = std::move(where.file);
    mode_t mode = 0;
    if (exists) {
        // A file this user may not write is refused, not replaced.
        const int probe = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return errno;
        }
        close(probe);
        mode = st.st_mode & 0777;
    } else {
        mode = new_file_mode(0666);
    }
    std::string temp = temp_path_beside(target);
    int fd = -1;
    {
        const signals_held held;
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd >= 0) {
            rsp.temp = std::move(temp);
            rsp.temp_paths[0] = rsp.temp.c_str();
            rsp.temp_handle = remove_on_signal(rsp.temp_paths);
        }
    }
    // Without a temporary file the response is refused: written in place, it would truncate the
    // old one before the request is read.
    if (fd < 0) {
        return errno;
    }
    fchmod(fd, mode);
    rsp.stream.reset(fdopen(fd, "w"));
    if (!rsp.stream) {
        const int e = errno;
        close(fd);
        drop_temp(rsp);
        return e;
    }
    use_buffer(rsp, buffer, buffer_size);
    rsp.target = std::move(target);
    return 0;
}

int open_standard_output(response_file& rsp, char* buffer, std::size_t buffer_size) {
    return open_descriptor(rsp, "-", STDOUT_FILENO, buffer, buffer_size);
}

void note_write_errors(response_file& rsp) {
    if (rsp.error == 0 && rsp.stream && std::ferror(rsp.stream.get()) != 0) {
        rsp.error = errno != 0 ? errno : EIO;
    }
}

int finish_response(response_file& rsp) {
    note_write_errors(rsp);
    if (rsp.borrowed) {
        if (const int err = return_borrowed(rsp); err != 0 && rsp.error == 0) {
            rsp.error = err;
        }
        return rsp.error;
    }
    // A file that takes a name is on disk first, so that a power cut leaves the old file or the
    // new one whole; devices and descriptors are written in place and not flushed.
    if (rsp.stream && !rsp.temp.empty() && rsp.error == 0 &&
        (std::fflush(rsp.stream.get()) != 0 || fsync(fileno(rsp.stream.get())) != 0)) {
        rsp.error = errno;
    }
    if (rsp.stream && std::fclose(rsp.stream.release()) != 0 && rsp.error == 0) {
        rsp.error = errno;
    }
    if (rsp.error != 0 && !rsp.temp.empty()) {
        drop_temp(rsp);
    }
    return rsp.error;
}

int name_response(response_file& rsp) {
    if (rsp.temp.empty()) {
        return rsp.error;
    }
    const signals_held held;
    if (std::rename(rsp.temp.c_str(), rsp.target.c_str()) != 0) {
        rsp.error = errno;
        unlink(rsp.temp.c_str());
    }
    forget_temp_paths(rsp.temp_handle);
    rsp.temp_handle = -1;
    rsp.temp.clear();
    // The new name on disk too. The file is in place either way: a failure here is not its.
    if (rsp.error == 0) {
        sync_folder(folder_holding(rsp.target));
    }
    return rsp.error;
}

int publish_response(response_file& rsp) {
    const int err = finish_response(rsp);
    return err != 0 ? err : name_response(rsp);
}

void discard_response(response_file& rsp) {
    if (rsp.borrowed) {
        return_borrowed(rsp);
    } else if (rsp.stream) {
        std::fclose(rsp.stream.release());
    }
    if (!rsp.temp.empty()) {
        drop_temp(rsp);
    }
}

bool stage_whole(const char* path, const std::function<void(std::FILE*)>& write,
                 response_file& rsp) {
    const bool dash = std::strcmp(path, "-") == 0;
    if (const int err = dash ? open_standard_output(rsp) : open_response(rsp, path); err != 0) {
        std::fprintf(stderr, "Cannot open file: %s, %s\n", path, std::strerror(err));
        return false;
    }
    write(rsp.stream.get());
    if (const int err = finish_response(rsp); err != 0) {
        report_write_failure(path, err);
        return false;
    }
    return true;
}

bool name_whole(const char* path, response_file& rsp) {
    if (const int err = name_response(rsp); err != 0) {
        report_write_failure(path, err);
        return false;
    }
    return true;
}

bool write_whole(const char* path, const std::function<void(std::FILE*)>& write, bool* on_stdout) {
    response_file rsp;
    const bool staged = stage_whole(path, write, rsp);
    if (on_stdout != nullptr) {
        *on_stdout = rsp.on_stdout;
    }
    return staged && name_whole(path, rsp);
}

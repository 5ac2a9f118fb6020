#include "output/response_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every catchable signal whose default action ends the process.
constexpr int cleanup_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,   SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Room left in a file name for the leading dot and the random suffix.
constexpr std::size_t max_temp_stem = 200;
// Links followed before giving up, as the kernel does.
constexpr int max_link_hops = 40;

// The temporary file that a signal must remove, or null. Read by the handler, so lock-free.
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

extern "C" void remove_temp_and_reraise(int sig) {
    // Every cleanup signal is blocked while this runs, so a second one, of any kind, waits until
    // the file is gone.
    if (const char* temp = temp_to_remove.exchange(nullptr)) {
        unlink(temp);
    }
    // Raised again with the default action back, the signal is delivered when the handler
    // returns and ends the process as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

void install_cleanup_handlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    action.sa_mask = cleanup_signal_set();
    for (const int sig : cleanup_signals) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, say) stays ignored, and one that the program
        // handles already (a test harness, say) keeps its handler.
        if (sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            sigaction(sig, &action, nullptr);
        }
    }
}

// Holds the cleanup signals back while the temporary file changes hands.
class signals_held {
public:
    signals_held() {
        const sigset_t set = cleanup_signal_set();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_{};
};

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

// The descriptor that a path names as an alias of an open one, or -1.
int named_descriptor(std::string_view path) {
    if (path == "/dev/stdin") {
        return STDIN_FILENO;
    }
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(dir) || path.size() == dir.size()) {
            continue;
        }
        long fd = 0;
        for (const char c : path.substr(dir.size())) {
            if (c < '0' || c > '9' || fd > INT_MAX / 10) {
                return -1;
            }
            fd = fd * 10 + (c - '0');
        }
        return fd <= INT_MAX ? static_cast<int>(fd) : -1;
    }
    return -1;
}

// Writes through the descriptor as it stands: whatever it names (a log opened for appending, a
// pipe, a terminal) is neither replaced nor truncated.
int open_descriptor(response_file& rsp, const char* path, int fd, char* buffer, std::size_t size) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        return EBADF;
    }
    rsp.target = path;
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

// The file that `path` names at the end of its symbolic links, which need not exist: a
// dangling link is published through, beside the file it names.
int resolve_links(const char* path, std::string& file) {
    file = path;
    std::string dest(PATH_MAX, '\0');
    for (int hops = 0; hops <= max_link_hops; ++hops) {
        struct stat st {};
        if (lstat(file.c_str(), &st) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(st.st_mode)) {
            return 0;
        }
        if (hops == max_link_hops) {
            return ELOOP;
        }
        const ssize_t n = readlink(file.c_str(), dest.data(), dest.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) == dest.size()) {
            return ENAMETOOLONG;
        }
        const std::string_view to(dest.data(), static_cast<std::size_t>(n));
        // A relative link is read from the directory that holds it.
        const std::size_t slash = file.rfind('/');
        if (to.starts_with('/') || slash == std::string::npos) {
            file.assign(to);
        } else {
            file.resize(slash + 1);
            file.append(to);
        }
    }
    return ELOOP;
}

mode_t default_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void drop_temp(response_file& rsp) {
    const signals_held held;
    unlink(rsp.temp.c_str());
    temp_to_remove.store(nullptr);
    rsp.temp.clear();
}

// Gives a borrowed stream back, flushed; returns the errno of a failed flush, or 0.
int return_borrowed(response_file& rsp) {
    const int err = std::fflush(rsp.stream.get()) != 0 ? errno : 0;
    (void)rsp.stream.release();
    rsp.borrowed = false;
    return err;
}

} // namespace

bool names_same_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

response_file::~response_file() {
    discard_response(*this);
}

int open_response(response_file& rsp, const char* path, char* buffer, std::size_t buffer_size) {
    if (const int fd = named_descriptor(path); fd >= 0) {
        return open_descriptor(rsp, path, fd, buffer, buffer_size);
    }
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    if (*path == '\0' || (!exists && errno != ENOENT) || (exists && !S_ISREG(st.st_mode))) {
        return open_in_place(rsp, path, buffer, buffer_size);
    }
    std::string target;
    if (const int err = resolve_links(path, target); err != 0) {
        return err;
    }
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
        mode = default_file_mode();
    }
    const std::size_t slash = target.rfind('/');
    const std::size_t stem = slash == std::string::npos ? 0 : slash + 1;
    std::string temp =
        target.substr(0, stem) + "." + target.substr(stem, max_temp_stem) + ".XXXXXX";
    install_cleanup_handlers();
    int fd = -1;
    {
        const signals_held held;
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd >= 0) {
            rsp.temp = std::move(temp);
            temp_to_remove.store(rsp.temp.c_str());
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

void note_write_errors(response_file& rsp) {
    if (rsp.error == 0 && rsp.stream && std::ferror(rsp.stream.get()) != 0) {
        rsp.error = errno != 0 ? errno : EIO;
    }
}

int publish_response(response_file& rsp) {
    note_write_errors(rsp);
    if (rsp.borrowed) {
        if (const int err = return_borrowed(rsp); err != 0 && rsp.error == 0) {
            rsp.error = err;
        }
        return rsp.error;
    }
    if (rsp.stream && std::fclose(rsp.stream.release()) != 0 && rsp.error == 0) {
        rsp.error = errno;
    }
    if (rsp.temp.empty()) {
        return rsp.error;
    }
    if (rsp.error != 0) {
        drop_temp(rsp);
        return rsp.error;
    }
    const signals_held held;
    if (std::rename(rsp.temp.c_str(), rsp.target.c_str()) != 0) {
        rsp.error = errno;
        unlink(rsp.temp.c_str());
    }
    temp_to_remove.store(nullptr);
    rsp.temp.clear();
    return rsp.error;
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

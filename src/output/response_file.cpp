#include "output/response_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// Room left in a file name for the leading dot and the random suffix.
constexpr std::size_t max_temp_stem = 200;

// The temporary file that a signal must remove, or null. Read by the handler, so lock-free.
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void remove_temp_and_reraise(int sig) {
    if (const char* temp = temp_to_remove.exchange(nullptr)) {
        unlink(temp);
    }
    // The handler was installed with SA_RESETHAND: the signal, pending until the handler
    // returns, then ends the process as it would have without us.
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
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : cleanup_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : cleanup_signals) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, say) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
}

// Holds the cleanup signals back while the temporary file changes hands.
class signals_held {
public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : cleanup_signals) {
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_{};
};

int open_in_place(response_file& rsp, const char* path) {
    rsp.target = path;
    rsp.stream.reset(std::fopen(path, "w"));
    return rsp.stream ? 0 : errno;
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

int open_response(response_file& rsp, const char* path) {
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    if (*path == '\0' || (!exists && errno != ENOENT) || (exists && !S_ISREG(st.st_mode))) {
        return open_in_place(rsp, path);
    }
    std::string target = path;
    mode_t mode = 0;
    struct stat link {};
    const bool is_link = lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    if (exists) {
        // A file this user may not write is refused, not replaced.
        const int probe = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return errno;
        }
        close(probe);
        mode = st.st_mode & 0777;
        if (is_link) {
            const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr),
                                                                   &std::free);
            if (!real) {
                return open_in_place(rsp, path);
            }
            target = real.get();
        }
    } else {
        if (is_link) {
            return open_in_place(rsp, path); // a dangling link: written through as before
        }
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
    if (fd < 0) {
        return open_in_place(rsp, path);
    }
    fchmod(fd, mode);
    rsp.stream.reset(fdopen(fd, "w"));
    if (!rsp.stream) {
        const int e = errno;
        close(fd);
        drop_temp(rsp);
        return e;
    }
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
    if (rsp.stream) {
        std::fclose(rsp.stream.release());
    }
    if (!rsp.temp.empty()) {
        drop_temp(rsp);
    }
}

#include "output/signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace {

// Every catchable signal whose default action ends the process, with or without a core; the
// real-time signals, whose range is known only at run time, come beside them.
constexpr int cleanup_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT,   SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                                   SIGPWR,  SIGIO,   SIGSTKFLT, SIGSYS,  SIGABRT,   SIGTRAP,
                                   SIGSEGV, SIGBUS,  SIGFPE,    SIGILL};
// The lists of temporary paths that a signal must remove, a slot each, null where free. Read by
// the handler, so lock-free. A run holds a response, a JUnit report and a verdicts' folder at
// most at once.
constexpr int temp_slots = 8;
std::atomic<const char* const*> temp_paths[temp_slots] = {};
static_assert(std::atomic<const char* const*>::is_always_lock_free);

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) {
        sigaddset(&set, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&set, sig);
    }
    return set;
}

extern "C" void remove_temp_and_reraise(int sig) {
    // Every cleanup signal is blocked while this runs, so a second one, of any kind, waits until
    // the file is gone.
    for (std::atomic<const char* const*>& slot : temp_paths) {
        if (const char* const* paths = slot.exchange(nullptr)) {
            for (; *paths != nullptr; ++paths) {
                if (unlink(*paths) != 0 && errno == EISDIR) {
                    rmdir(*paths);
                }
            }
        }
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
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sigismember(&action.sa_mask, sig) != 1) {
            continue;
        }
        struct sigaction old {};
        // A signal the caller ignores (nohup, say) stays ignored, and one that the program
        // handles already (a test harness, say) keeps its handler.
        if (sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            sigaction(sig, &action, nullptr);
        }
    }
}

} // namespace

int remove_on_signal(const char* const* paths) {
    install_cleanup_handlers();
    for (int i = 0; i < temp_slots; ++i) {
        const char* const* free_slot = nullptr;
        if (temp_paths[i].compare_exchange_strong(free_slot, paths)) {
            return i;
        }
    }
    // More than a run ever holds: a fault of the tool's own.
    std::abort();
}

void forget_temp_paths(int handle) {
    if (handle >= 0 && handle < temp_slots) {
        temp_paths[handle].store(nullptr);
    }
}

signals_held::signals_held() {
    const sigset_t set = cleanup_signal_set();
    sigprocmask(SIG_BLOCK, &set, &old_);
}

signals_held::~signals_held() {
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

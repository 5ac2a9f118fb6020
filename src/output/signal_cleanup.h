// What a signal that ends the tool must remove first: the temporary files and folders that are
// not published yet, of every report and response the run has open. The handler takes over only
// signals at their default action, removes the paths and raises the signal again with its
// default action.
#pragma once

#include <csignal>

// Registers the paths, files first and a folder last, ended by a null pointer; they stay the
// caller's and must live until forget_temp_paths() with the handle returned. Installs the handlers
// on first use. Several lists may be registered at once.
int remove_on_signal(const char* const* paths);
void forget_temp_paths(int handle);

// Holds every cleanup signal back while temporary paths change hands, and while a run's reports
// take their names one after another, so that they appear together or not at all.
class signals_held {
public:
    signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held();

private:
    sigset_t old_{};
};

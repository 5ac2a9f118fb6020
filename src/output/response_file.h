// Responses are published whole: written to a temporary file beside the target and renamed over
// it at the end, so that the target holds either what it held before or the whole response.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <sys/types.h>

#include "textutil/file_ptr.h"

struct response_file {
    response_file() = default;
    response_file(const response_file&) = delete;
    response_file& operator=(const response_file&) = delete;
    // A response never published is closed and its temporary file removed.
    ~response_file();

    file_ptr stream;
    std::string target; // what gets replaced: the response path, or the file its links name
    std::string temp;   // the temporary file; empty when the response is written in place
    const char* temp_paths[2] = {nullptr, nullptr}; // the temporary file, for a signal
    int temp_handle = -1;                           // its registration for a signal
    bool borrowed = false;  // the stream is standard output, flushed at the end but not closed
    bool on_stdout = false; // written through standard output or a descriptor of its file
    int error = 0;          // the first write error seen, as errno
};

// Whether both paths name one existing file (through links as well). A response must never be
// published over its own request.
bool names_same_file(const char* a, const char* b);
// Whether `path` names the file open at descriptor `fd`, and whether two descriptors share one.
bool names_open_file(const char* path, int fd);
bool is_open_file(int a, int b);

// The folder that holds `path`: "." for a plain name, "/" for one at the root.
std::string folder_holding(std::string path);
// Flushes a folder's names (a file just renamed into it, say) to disk; false with errno set.
bool sync_folder(const std::string& path);

// The name of a temporary file or folder beside `target`, for mkstemp or mkdtemp:
// ".NAME.XXXXXX", the name cut short where it would be too long.
std::string temp_path_beside(const std::string& target);
// The mode a new file or folder gets from `bits` (0666, 0777) under the process's umask.
mode_t new_file_mode(mode_t bits);

// Opens the response at `path` for writing, with `buffer` (if given) as its stream's buffer.
// A path that reaches one of the tool's open descriptors once its links, "." and ".." are
// resolved (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...) is written through that descriptor;
// devices, FIFOs, directories and an empty path are opened in place; anything else gets a temporary
// file beside the file it names, through any links, or is refused. Returns 0, or the errno of the
// failure; the caller reports it under `path`.
int open_response(response_file& rsp, const char* path, char* buffer = nullptr,
                  std::size_t buffer_size = 0);

// Opens the response as standard output itself, as open_response does for /dev/stdout.
int open_standard_output(response_file& rsp, char* buffer = nullptr, std::size_t buffer_size = 0);

// Records the stream's first write error; cheap enough to call after every line.
void note_write_errors(response_file& rsp);

// Closes the stream and puts the response in place. Returns 0, or the errno of the first write,
// close or rename failure, in which case the target keeps what it held.
int publish_response(response_file& rsp);
// The two halves of it: everything but the rename (written, flushed to disk, closed; a response
// written in place is then done), and the rename, which holds the signals unless its caller does.
int finish_response(response_file& rsp);
int name_response(response_file& rsp);

// Closes the stream and drops the temporary file; the target keeps what it held.
void discard_response(response_file& rsp);

// Writes a response whole to `path`, or to standard output itself for "-": `write` puts it on the
// stream. A failure is reported on standard error ("Cannot open file: PATH, REASON", "Cannot
// write file: PATH, REASON" or "Cannot write standard output: REASON") and gives false;
// `on_stdout`, when given, tells whether the response went to standard output's file.
bool write_whole(const char* path, const std::function<void(std::FILE*)>& write,
                 bool* on_stdout = nullptr);
// The same in two steps, with the same messages: `rsp` written whole but for its name (a device or
// standard output is then written), then named. A response staged but never named leaves
// nothing.
bool stage_whole(const char* path, const std::function<void(std::FILE*)>& write,
                 response_file& rsp);
bool name_whole(const char* path, response_file& rsp);

#include "acvpjson/json_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "acvpjson/json_text.h"
#include "textutil/file_ptr.h"

void report_json_error(const char* path, const acvp_error& e) {
    if (e.pointer.empty()) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", path, shown_pointer(e.pointer).c_str(), e.what());
    }
}

bool read_file_text(const char* path, std::string& text) {
    const file_ptr in(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(stderr, "Cannot open file: %s, %s\n", path, std::strerror(errno));
        return false;
    }
    // Sized once for a regular file, with the room its parsing needs; what it holds beyond that
    // is appended as it comes.
    if (struct stat st{}; fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode)) {
        text.reserve(static_cast<std::size_t>(st.st_size) + json_text_slack);
    }
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
        text.append(chunk, n);
    }
    // A directory opens but cannot be read.
    if (std::ferror(in.get()) != 0) {
        std::fprintf(stderr, "Cannot read file: %s, %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

/*
 * Reads JSON input either whole or as a stream, and turns open, read and JSON faults into a line
 * on standard error and a false result. The whole way gathers the bytes in a string with spare
 * room and moves it into the parser; the streaming way hands the open file to read_json_stream,
 * which passes tests to the sink as it goes.
 */
#include "acvpjson/json_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "textutil/file_ptr.h"

void report_json_error(const char* path, const acvp_error& e) {
    if (e.pointer.empty()) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", path, shown_pointer(e.pointer).c_str(), e.what());
    }
}

namespace {

// What `in` holds, appended to `text`; false with the reason on standard error, under `name`.
bool read_stream_text(std::FILE* in, const char* name, std::string& text) {
    // Sized once for a regular file, with the room its parsing needs; what it holds beyond that
    // is appended as it comes.
    if (struct stat st{}; fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
        // A 1000-byte file reserves 1016, so the padding read_json_text appends need not move the
        // text.
        text.reserve(static_cast<std::size_t>(st.st_size) + json_text_slack);
    }
    char chunk[1 << 16];
    // A count of 0 means the end or a failure alike; ferror below tells them apart.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        text.append(chunk, n);
    }
    // A directory opens but cannot be read.
    if (std::ferror(in) != 0) {
        std::fprintf(stderr, "Cannot read file: %s, %s\n", name, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool read_file_text(const char* path, std::string& text) {
    const file_ptr in(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(stderr, "Cannot open file: %s, %s\n", path, std::strerror(errno));
        return false;
    }
    return read_stream_text(in.get(), path, text);
}

bool read_input_text(const char* path, std::string& text) {
    // Standard input is not put in a file_ptr, so it stays open.
    return std::strcmp(path, "-") == 0 ? read_stream_text(stdin, standard_input_name, text)
                                       : read_file_text(path, text);
}

bool read_json_file(const named_text& source, json_document& doc) {
    std::string text;
    if (source.text == nullptr) {
        if (!read_file_text(source.name, text)) {
            return false;
        }
    } else {
        text.reserve(source.text->size() + json_text_slack);
        // A copy, since parsing consumes its buffer and the caller's text must stay as it was.
        text = *source.text;
    }
    try {
        // On a throw the assignment never happens, so `doc` keeps what it held.
        doc = parse_json_file(std::move(text));
        return true;
    } catch (const acvp_error& e) {
        report_json_error(source.name, e);
        return false;
    }
}

bool read_json_file_streaming(const char* path, json_document& doc, test_sink& sink) {
    const file_ptr in(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(stderr, "Cannot open file: %s, %s\n", path, std::strerror(errno));
        return false;
    }
    try {
        // The sink may already have taken tests when a later fault makes this return false.
        doc = read_json_stream(in.get(), &sink);
        return true;
    } catch (const std::system_error& e) {
        // The code is the errno saved at the failed read; errno itself may have changed since.
        std::fprintf(stderr, "Cannot read file: %s, %s\n", path, std::strerror(e.code().value()));
        return false;
    } catch (const acvp_error& e) {
        report_json_error(path, e);
        return false;
    }
}

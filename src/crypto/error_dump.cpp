/*
 * Drains the library's per-thread error queue, either into printed lines and a list of distinct
 * reason texts, or silently.
 */
#include "crypto/error_dump.h"

#include <algorithm>
#include <cstdio>

#include <openssl/err.h>

int dump_error_queue(std::FILE* out, std::vector<std::string>* reasons) {
    int lines = 0;
    const char* file = nullptr;
    int line = 0;
    const char* data = nullptr;
    int flags = 0;
    // Each call removes the oldest entry; a zero code means the queue is empty and ends the loop.
    while (const unsigned long code = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) {
        // The fixed lib/func/reason split predates OpenSSL 3's packing; the full code is on the
        // line as well, so nothing is lost.
        std::fprintf(out, "ERROR:%lx:lib=%d,func=%d,reason=%d:file=%s:line=%d:%s\n", code,
                     static_cast<int>((code >> 24) & 0xff), static_cast<int>((code >> 12) & 0xfff),
                     static_cast<int>(code & 0xfff), file != nullptr ? file : "", line,
                     (flags & ERR_TXT_STRING) != 0 && data != nullptr ? data : "");
        ++lines;
        const char* text = ERR_reason_error_string(code);
        // Compares contents, not pointers. Three entries, two sharing a text, return 3 but add two
        // reasons; an entry without a text still counts as a line.
        if (reasons != nullptr && text != nullptr &&
            std::find(reasons->begin(), reasons->end(), text) == reasons->end()) {
            reasons->emplace_back(text);
        }
    }
    return lines;
}

void forget_library_errors() {
    ERR_clear_error();
}

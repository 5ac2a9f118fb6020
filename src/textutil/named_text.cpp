/*
 * Opens a path, or a string that must outlive the stream.
 */
#include "textutil/named_text.h"

std::FILE* open_text(const named_text& t) {
    if (t.text == nullptr) {
        return std::fopen(t.name, "r");
    }
    return fmemopen(const_cast<char*>(t.text->data()), t.text->size(), "r");
}

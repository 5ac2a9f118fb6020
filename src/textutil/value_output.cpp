#include "textutil/value_output.h"

#include <cstddef>

void print_hex_value(const char* name, const unsigned char* bytes, int count, std::FILE* stream) {
    static constexpr char digits[] = "0123456789abcdef";
    std::fputs(name, stream);
    std::fputs(" = ", stream);
    // Converted in stack-sized chunks: one write per chunk, no allocation.
    char chunk[1024];
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
        chunk[used++] = digits[bytes[i] >> 4];
        chunk[used++] = digits[bytes[i] & 0x0f];
        if (used == sizeof chunk) {
            std::fwrite(chunk, 1, used, stream);
            used = 0;
        }
    }
    chunk[used++] = '\r';
    chunk[used++] = '\n';
    std::fwrite(chunk, 1, used, stream);
}

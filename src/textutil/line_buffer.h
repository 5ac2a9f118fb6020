// getline's buffer, which it grows as needed and which is freed on every way out.
#pragma once

#include <cstddef>
#include <cstdlib>

struct line_buffer {
    line_buffer() = default;
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;
    ~line_buffer() { std::free(data); }
    char* data = nullptr;
    std::size_t capacity = 0;
};

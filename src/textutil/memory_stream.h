// Text written to a stream and kept in memory, freed on every way out.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

class memory_stream {
public:
    memory_stream() : stream_(open_memstream(&data_, &size_)) {
        if (stream_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;
    ~memory_stream() {
        std::fclose(stream_);
        std::free(data_);
    }
    std::FILE* get() const { return stream_; }
    // What was written; a write that found no memory loses nothing in silence.
    std::string_view text() {
        if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
            throw std::bad_alloc();
        }
        return {data_, size_};
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

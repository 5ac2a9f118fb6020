// Text bound for a stream, gathered in a buffer of its own and handed on a buffer at a time: a
// short piece costs a copy, where a call into the stream per piece costs a hundred instructions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

class buffered_text {
public:
    // With `direct`, every piece goes to the stream at once: for a stream that other text shares.
    explicit buffered_text(std::FILE* stream, bool direct = false)
        : stream_(stream), capacity_(direct ? 0 : sizeof buffer_) {}
    buffered_text(const buffered_text&) = delete;
    buffered_text& operator=(const buffered_text&) = delete;
    ~buffered_text() { flush(); }

    // Room for `n` bytes at the end, at most `max_room`; `commit` takes what was filled.
    static constexpr std::size_t max_room = 1 << 12;
    char* room(std::size_t n) {
        if (n > capacity_ - used_) {
            flush();
        }
        return n <= capacity_ ? buffer_ + used_ : spare_;
    }
    void commit(std::size_t n) {
        if (capacity_ == 0) {
            fwrite_unlocked(spare_, 1, n, stream_);
            ++writes_;
        } else {
            used_ += n;
        }
    }

    void put(const char* s, std::size_t n) {
        if (n > capacity_ - used_) {
            flush();
        }
        if (n > capacity_) {
            fwrite_unlocked(s, 1, n, stream_);
            ++writes_;
            return;
        }
        std::memcpy(buffer_ + used_, s, n);
        used_ += n;
    }

    // Hands on what is gathered; write errors stay on the stream.
    void flush() {
        if (used_ != 0) {
            fwrite_unlocked(buffer_, 1, used_, stream_);
            used_ = 0;
            ++writes_;
        }
    }
    // How many times gathered text was handed on: a write error can only have come then.
    std::size_t writes() const { return writes_; }

    // Forgets what is gathered, for a stream that is given up.
    void drop() { used_ = 0; }

    // The stream itself, for text written there some other way: what is gathered goes first.
    std::FILE* stream() {
        flush();
        return stream_;
    }

private:
    std::FILE* stream_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::size_t writes_ = 0;
    char buffer_[1 << 16];
    char spare_[max_room]; // the room handed out when there is no buffer
};

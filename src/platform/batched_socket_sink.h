// A sink that gathers what is written for a socket and sends it in large
// pieces: when its room is full, and whenever its owner flushes it. A page
// written in thousands of small pieces would otherwise cost a send, a TCP
// segment and a wake-up of the reader for every piece.
//
// Writes may come from two threads (a worker writing its page, and the page
// thread ending that page after a time-out); they are taken one at a time.
#pragma once

#include <cstddef>
#include <mutex>

#include "common/byte_sink.h"

namespace qavo {

class BatchedSocketSink final : public ByteSink {
public:
    static constexpr std::size_t kRoom = 16384;

    // `socket` points at the socket field (read at every send; -1 sends
    // nowhere).
    explicit BatchedSocketSink(const int* socket) : socket_(socket) {}
    ~BatchedSocketSink() override { flush(); }
    BatchedSocketSink(const BatchedSocketSink&) = delete;
    BatchedSocketSink& operator=(const BatchedSocketSink&) = delete;

    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override;

    // Sends everything gathered so far.
    void flush();

private:
    void send_locked(const char* bytes, std::size_t length);

    const int* socket_;
    std::mutex mutex_;
    char gathered_[kRoom];
    std::size_t length_ = 0;
};

}  // namespace qavo

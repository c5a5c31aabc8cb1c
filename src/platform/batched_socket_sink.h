// A sink that gathers what is written for a socket and sends it in large
// pieces: when its room is full, and whenever its owner flushes it. A page
// written in thousands of small pieces would otherwise cost a send, a TCP
// segment and a wake-up of the reader for every piece.
//
// The thread that made the sink is its owner, which decides when to flush.
// Another thread may write too (the page thread ending a worker's page after
// a time-out, and then ending the response at once): its bytes go out at
// once, after everything gathered before them. Writes are taken one at a
// time.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>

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
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    char gathered_[kRoom];
    std::size_t length_ = 0;
};

}  // namespace qavo

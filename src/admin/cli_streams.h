// The streams of a `qavo admin` command: the process's stdin, stdout and
// stderr, or, while the running server carries out a command sent to it
// through its control socket, the sender's own (passed with the command).
// They are kept per thread, so the server's other threads keep writing to
// the server's own stderr.
#pragma once

#include <cstdio>

namespace qavo {

std::FILE* cli_in();
std::FILE* cli_out();
std::FILE* cli_err();

// The streams of the commands this thread runs while the object lives.
class ScopedCliStreams {
public:
    ScopedCliStreams(std::FILE* in, std::FILE* out, std::FILE* err);
    ~ScopedCliStreams();
    ScopedCliStreams(const ScopedCliStreams&) = delete;
    ScopedCliStreams& operator=(const ScopedCliStreams&) = delete;

private:
    std::FILE* saved_[3];
};

}  // namespace qavo

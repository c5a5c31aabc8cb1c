/*
 * Picks the streams at each call: this thread's replacement if set, otherwise the process's own. A
 * ScopedCliStreams saves the previous three and puts them back when destroyed, so nested scopes
 * must end in reverse order.
 */
#include "admin/cli_streams.h"

namespace qavo {

namespace {

struct Streams {
    std::FILE* in = nullptr;  // nullptr: the process's own
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

thread_local Streams streams;

}  // namespace

std::FILE* cli_in() { return streams.in != nullptr ? streams.in : stdin; }
std::FILE* cli_out() { return streams.out != nullptr ? streams.out : stdout; }
std::FILE* cli_err() { return streams.err != nullptr ? streams.err : stderr; }

ScopedCliStreams::ScopedCliStreams(std::FILE* in, std::FILE* out, std::FILE* err)
    : saved_{streams.in, streams.out, streams.err} {
    streams = {in, out, err};
}

ScopedCliStreams::~ScopedCliStreams() { streams = {saved_[0], saved_[1], saved_[2]}; }

}  // namespace qavo

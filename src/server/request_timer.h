// How long a browser may take to send its request. The head must be
// complete within the request time limit (30 s by default); a body may
// take that long and one second more for every so many bytes it has
// brought (its least average rate), so a large upload on a slow line goes
// through while a client that sends a byte now and then is cut off. The
// idle rule for pages being answered is apart from this.
#pragma once

#include <cstdint>

#include "config/connection_limits.h"

namespace qavo {

class RequestTimer {
public:
    RequestTimer(const ConnectionLimits& limits, std::int64_t now_ms);

    // After a pass of the reader: true when the request is too slow.
    // `in_body` tells that the head is complete; `received` counts every
    // byte of the request so far.
    bool too_slow(bool in_body, std::int64_t received, std::int64_t now_ms);

private:
    std::int64_t limit_ms_;
    std::int64_t bytes_per_second_;
    std::int64_t started_ms_;
    std::int64_t body_started_ms_ = -1;
    std::int64_t head_bytes_ = 0;
};

}  // namespace qavo

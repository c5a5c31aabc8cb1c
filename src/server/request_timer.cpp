/*
 * Judges a request's speed only from the clock and byte count passed in, so it must be asked
 * repeatedly while the request arrives.
 */
#include "server/request_timer.h"

namespace qavo {

RequestTimer::RequestTimer(const ConnectionLimits& limits, std::int64_t now_ms)
    : limit_ms_(static_cast<std::int64_t>(limits.request_seconds) * 1000),
      bytes_per_second_(limits.request_min_bytes_per_second),
      started_ms_(now_ms) {}

bool RequestTimer::too_slow(bool in_body, std::int64_t received, std::int64_t now_ms) {
    if (!in_body) {
        return now_ms - started_ms_ >= limit_ms_;
    }
    // The first call after the head sets the baseline: body bytes already received count as head.
    if (body_started_ms_ < 0) {
        body_started_ms_ = now_ms;
        head_bytes_ = received;
    }
    std::int64_t body_bytes = received - head_bytes_;
    std::int64_t earned_ms = body_bytes * 1000 / bytes_per_second_;
    return now_ms - body_started_ms_ >= limit_ms_ + earned_ms;
}

}  // namespace qavo

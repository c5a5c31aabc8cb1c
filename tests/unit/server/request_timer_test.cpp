#include "server/request_timer.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

ConnectionLimits limits(int seconds, int bytes_per_second) {
    ConnectionLimits l;
    l.request_seconds = seconds;
    l.request_min_bytes_per_second = bytes_per_second;
    return l;
}

TEST(RequestTimer, TheHeadMustBeCompleteWithinTheLimit) {
    RequestTimer timer(limits(30, 1000), 5000);
    EXPECT_FALSE(timer.too_slow(false, 10, 5000));
    EXPECT_FALSE(timer.too_slow(false, 2000, 34999));  // however many bytes came
    EXPECT_TRUE(timer.too_slow(false, 4000, 35000));
}

TEST(RequestTimer, ABodyEarnsTimeByItsBytes) {
    RequestTimer timer(limits(10, 1000), 0);
    EXPECT_FALSE(timer.too_slow(true, 500, 1000));       // the body starts at 1 s after 500 head bytes
    EXPECT_FALSE(timer.too_slow(true, 500, 10999));      // no body byte yet: 10 s of grace
    EXPECT_TRUE(timer.too_slow(true, 500, 11000));
}

TEST(RequestTimer, AnUploadAtTheLeastRateGoesOn) {
    RequestTimer timer(limits(10, 1000), 0);
    ASSERT_FALSE(timer.too_slow(true, 0, 0));
    // 1000 bytes a second for a minute: always 10 s ahead of the limit.
    for (std::int64_t second = 1; second <= 60; ++second) {
        EXPECT_FALSE(timer.too_slow(true, second * 1000, second * 1000)) << second;
    }
    // Then it stalls: ten seconds later it is cut off.
    EXPECT_FALSE(timer.too_slow(true, 60000, 69999));
    EXPECT_TRUE(timer.too_slow(true, 60000, 70000));
}

TEST(RequestTimer, ATrickleIsCutOff) {
    RequestTimer timer(limits(10, 1000), 0);
    ASSERT_FALSE(timer.too_slow(true, 0, 0));
    bool cut = false;
    std::int64_t second = 0;
    for (; second < 100 && !cut; ++second) {
        cut = timer.too_slow(true, second * 10, second * 1000);  // 10 bytes a second
    }
    EXPECT_TRUE(cut);
    EXPECT_LE(second, 12);
}

}  // namespace
}  // namespace qavo

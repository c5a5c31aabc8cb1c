#include <gtest/gtest.h>

#include "config/user_record.h"

namespace qavo {
namespace {

TEST(ListTimeStamp, FollowsTheClockAndNeverRepeatsWithinOneSecond) {
    UserRecord user;
    EXPECT_EQ(stamp_list_time(user, 1000), 1000);
    // Lists written in the same second as the last one get the next seconds.
    EXPECT_EQ(stamp_list_time(user, 1000), 1001);
    EXPECT_EQ(stamp_list_time(user, 1000), 1002);
    EXPECT_EQ(stamp_list_time(user, 1001), 1003);
    // Once the clock is past the last stamp it is used again.
    EXPECT_EQ(stamp_list_time(user, 1010), 1010);
    EXPECT_EQ(user.list_time.load(), 1010);
}

TEST(ListTimeStamp, AClockSetBackStillGivesALaterStamp) {
    UserRecord user;
    user.list_time.store(5000);
    EXPECT_EQ(stamp_list_time(user, 4000), 5001);
}

}  // namespace
}  // namespace qavo

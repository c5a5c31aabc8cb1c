/*
 * Checks the counting of open connections, in total and per address, against limits that come with
 * each admit call. A refused admit must leave both counts as they were, and a release gives back
 * one place of the address it names.
 */
#include "server/connection_admission.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

constexpr std::uint32_t kFirst = 0x0100007F;
constexpr std::uint32_t kSecond = 0x0200007F;
constexpr std::uint32_t kThird = 0x0300007F;

ConnectionLimits limits(int all, int per_address) {
    ConnectionLimits l;
    l.max_connections = all;
    l.max_connections_per_address = per_address;
    return l;
}

TEST(ConnectionAdmission, OneAddressGetsItsShareAndNoMore) {
    ConnectionAdmission admission;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(admission.admit(kFirst, limits(10, 3))) << i;
    }
    EXPECT_FALSE(admission.admit(kFirst, limits(10, 3)));
    EXPECT_TRUE(admission.admit(kSecond, limits(10, 3)));  // another address still gets in
    EXPECT_EQ(admission.open_connections_from(kFirst), 3);
    EXPECT_EQ(admission.open_connections(), 4);
    admission.release(kFirst);
    EXPECT_TRUE(admission.admit(kFirst, limits(10, 3)));  // a closed one makes room
}

TEST(ConnectionAdmission, AllAddressesTogetherStopAtTheTotal) {
    ConnectionAdmission admission;
    EXPECT_TRUE(admission.admit(kFirst, limits(3, 2)));
    EXPECT_TRUE(admission.admit(kFirst, limits(3, 2)));
    EXPECT_TRUE(admission.admit(kSecond, limits(3, 2)));
    // Two from kFirst and one from kSecond fill the total of 3, so kThird is refused although none
    // of its own share of 2 is in use.
    EXPECT_FALSE(admission.admit(kThird, limits(3, 2)));
    EXPECT_EQ(admission.open_connections_from(kThird), 0);
    admission.release(kSecond);
    EXPECT_TRUE(admission.admit(kThird, limits(3, 2)));
}

TEST(ConnectionAdmission, ReleasingWhatWasNeverAdmittedCountsNothing) {
    ConnectionAdmission admission;
    admission.release(kFirst);
    EXPECT_EQ(admission.open_connections(), 0);
    EXPECT_TRUE(admission.admit(kSecond, limits(1, 1)));
    // kSecond holds the one place. If this release lowered the total, the admit of kThird below
    // would pass the limit of 1.
    admission.release(kFirst);
    EXPECT_EQ(admission.open_connections(), 1);
    EXPECT_FALSE(admission.admit(kThird, limits(1, 1)));
}

}  // namespace
}  // namespace qavo

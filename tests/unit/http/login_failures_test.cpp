#include "http/login_failures.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

constexpr ClientAddress kGuesser = 0x0100007F;  // 127.0.0.1
constexpr ClientAddress kOther = 0x0200007F;    // 127.0.0.2

class LoginFailuresTest : public ::testing::Test {
protected:
    void fail(ClientAddress address, std::int64_t now, int times = 1) {
        for (int i = 0; i < times; ++i) {
            ledger.record_failure(address, now);
        }
    }

    LoginFailureLedger ledger;
};

TEST_F(LoginFailuresTest, FiveFailuresWithinTenMinutesBlock) {
    fail(kGuesser, 1000, 4);
    EXPECT_FALSE(ledger.blocked(kGuesser, 1000));
    fail(kGuesser, 1599);  // the fifth, 599 s after the first
    EXPECT_TRUE(ledger.blocked(kGuesser, 1599));
    EXPECT_EQ(ledger.seconds_blocked(kGuesser, 1599), 60);
}

TEST_F(LoginFailuresTest, FailuresSpreadOverMoreThanTenMinutesDoNotBlock) {
    const std::int64_t times[] = {0, 150, 300, 450, 600, 750, 900};
    for (std::int64_t t : times) {
        fail(kGuesser, t);
        EXPECT_FALSE(ledger.blocked(kGuesser, t)) << t;
    }
}

TEST_F(LoginFailuresTest, OtherAddressesAreNotAffected) {
    fail(kGuesser, 10, 5);
    EXPECT_TRUE(ledger.blocked(kGuesser, 10));
    EXPECT_FALSE(ledger.blocked(kOther, 10));
    fail(kOther, 10, 4);
    EXPECT_FALSE(ledger.blocked(kOther, 10));
}

// Each step: at `time`, `failures` more failures; the block they start.
// Once a block has run out, the last failures still count, so one more
// failure blocks again for twice as long; after ten minutes the oldest of
// them drop out of the window and it takes more.
TEST_F(LoginFailuresTest, TheBlockEndsAndTheBackOffDoublesUpToFifteenMinutes) {
    struct Step {
        std::int64_t time;
        int failures;
        std::int64_t block;
    };
    const Step steps[] = {
        {0, 5, 60},      // failures at 0 0 0 0 0
        {60, 1, 120},    // 0 0 0 0 60
        {180, 1, 240},   // 0 0 0 60 180
        {420, 1, 480},   // 0 0 60 180 420
        {900, 1, 0},     // 0 60 180 420 900: the first is ten minutes old
        {900, 2, 0},     // 180 420 900 900 900
        {900, 1, 900},   // 420 900 900 900 900: fifteen minutes, not 960 s
        {1800, 4, 0},    // 900 1800 1800 1800 1800: 900 s apart
        {1800, 1, 900},  // five at 1800: the longest block again
    };
    for (const Step& step : steps) {
        ASSERT_FALSE(ledger.blocked(kGuesser, step.time)) << step.time;
        fail(kGuesser, step.time, step.failures);
        EXPECT_EQ(ledger.seconds_blocked(kGuesser, step.time), step.block) << step.time;
    }
}

TEST_F(LoginFailuresTest, FailuresWhileBlockedDoNotLengthenTheBlock) {
    fail(kGuesser, 0, 5);
    fail(kGuesser, 30, 20);
    EXPECT_EQ(ledger.seconds_blocked(kGuesser, 30), 30);
    EXPECT_FALSE(ledger.blocked(kGuesser, 60));
}

TEST_F(LoginFailuresTest, AQuietAddressStartsOverWithTheShortestBlock) {
    fail(kGuesser, 0, 5);
    fail(kGuesser, 60);  // blocked again for 120 s
    ASSERT_EQ(ledger.seconds_blocked(kGuesser, 60), 120);
    std::int64_t later = 60 + 600 + 900;  // quiet for the window and a longest block
    fail(kGuesser, later, 4);
    EXPECT_FALSE(ledger.blocked(kGuesser, later));
    fail(kGuesser, later);
    EXPECT_EQ(ledger.seconds_blocked(kGuesser, later), 60);
}

TEST_F(LoginFailuresTest, ThereIsRoomForNewAddressesAndBlocksAreKeptLongest) {
    LoginFailureRules rules;
    rules.remembered_addresses = 8;
    LoginFailureLedger small(rules);
    for (int i = 0; i < 5; ++i) {
        small.record_failure(kGuesser, 0);
    }
    for (ClientAddress address = 1000; address < 1100; ++address) {
        small.record_failure(address, 1);
    }
    EXPECT_TRUE(small.blocked(kGuesser, 1));
    // The newest address is still counted: four more failures block it.
    for (int i = 0; i < 4; ++i) {
        small.record_failure(1099, 2);
    }
    EXPECT_TRUE(small.blocked(1099, 2));
}

TEST_F(LoginFailuresTest, ForgetAllUnblocks) {
    fail(kGuesser, 0, 5);
    ledger.forget_all();
    EXPECT_FALSE(ledger.blocked(kGuesser, 0));
}

}  // namespace
}  // namespace qavo

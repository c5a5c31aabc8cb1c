#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <set>

namespace qavo {
namespace {

TEST(SecureRandom, ValuesDifferAndUseTheHighBits) {
    std::set<std::uint64_t> seen;
    std::uint64_t ored = 0;
    std::uint64_t anded = ~0ull;
    for (int i = 0; i < 512; ++i) {
        std::uint64_t value = secure_random_u64();
        seen.insert(value);
        ored |= value;
        anded &= value;
    }
    EXPECT_EQ(seen.size(), 512u);
    EXPECT_EQ(ored, ~0ull);  // every bit was 1 at least once
    EXPECT_EQ(anded, 0ull);  // and 0 at least once
}

}  // namespace
}  // namespace qavo

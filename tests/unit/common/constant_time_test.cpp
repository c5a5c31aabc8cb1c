#include "common/constant_time.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

TEST(ConstantTimeEqual, Numbers) {
    struct Case {
        std::uint64_t a, b;
        bool equal;
    };
    const Case cases[] = {
        {0, 0, true},
        {42, 42, true},
        {~0ull, ~0ull, true},
        {1, 0, false},
        {1ull << 63, 0, false},           // the top bit alone
        {1ull << 32, 0, false},           // a bit above the low 32
        {0x100000000ull | 7, 7, false},   // same low 32 bits
        {0xFF00000000000000ull, 0xFE00000000000000ull, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(constant_time_equal(c.b, c.a), c.equal) << c.b << " " << c.a;
    }
}

TEST(ConstantTimeEqual, Texts) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"secret", "secret", true},
        {"secret", "secreT", false},
        {"secret", "Secret", false},
        {"secret", "secret2", false},   // a prefix is not equal
        {"secret", "", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},  // bytes after a NUL count
        {std::string("a\0", 2), "a", false},  // a trailing NUL is a byte too
        {"\x8F\x41", "\x8F\x41", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(constant_time_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace qavo

/*
 * Checks hex digit values in both cases, and -1 for other characters.
 */
#include "common/hex_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

TEST(HexDigits, ValuesOfBothCasesAndNonDigits) {
    const std::string digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        char lower = digits[static_cast<std::size_t>(i)];
        EXPECT_EQ(hex_digit_value(lower), i) << lower;
        char upper = static_cast<char>(lower >= 'a' ? lower - 'a' + 'A' : lower);
        EXPECT_EQ(hex_digit_value(upper), i) << upper;
    }
    // Mostly the direct neighbours of the digit ranges. The explicit length keeps the NUL and what
    // follows it.
    for (char c : std::string("gG/:@`%= \x00\x95", 11)) {
        EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
    }
}

}  // namespace
}  // namespace qavo

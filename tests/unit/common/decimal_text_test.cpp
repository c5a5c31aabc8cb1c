/*
 * Checks append_decimal(), which adds a padded number to a FixedText, against snprintf and then in
 * a buffer that is too small.
 */
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace qavo {
namespace {

// The numbers come out as printf writes them with the same width and fill.
TEST(DecimalText, WritesWhatPrintfWrites) {
    const long long values[] = {0, 7, 42, 999, 1000, 12345, 123456789, -1, -42, -12345, LLONG_MAX, LLONG_MIN};
    const int widths[] = {0, 1, 2, 4, 6};
    for (long long value : values) {
        for (int width : widths) {
            for (char fill : {'0', ' '}) {
                char expected[64];
                // The "*" takes the width from the arguments. Zeros go after the sign: -42 at
                // width 6 is "-00042".
                std::snprintf(expected, sizeof expected, fill == '0' ? "%0*lld" : "%*lld", width, value);
                FixedText<64> text("x");
                EXPECT_TRUE(append_decimal(text, value, width, fill));
                EXPECT_EQ(text.view(), std::string("x") + expected) << value << " " << width << " " << fill;
            }
        }
    }
}

TEST(DecimalText, ANumberThatDoesNotFitIsCutAndSaysSo) {
    FixedText<4> text;
    // Three characters fit beside the terminator, and the leading digits are kept.
    EXPECT_FALSE(append_decimal(text, 12345));
    EXPECT_EQ(text.view(), "123");
    FixedText<4> padded;
    // Five blanks and the digit are wanted; only three blanks fit.
    EXPECT_FALSE(append_decimal(padded, 5, 6));
    EXPECT_EQ(padded.view(), "   ");
}

}  // namespace
}  // namespace qavo

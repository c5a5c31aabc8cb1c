/*
 * Checks the arithmetic between JIS X 0208 row/cell pairs and Shift_JIS codes, and the widening of
 * half-width kana built on the same codes. Hand-picked pairs pin the edges of the formula, then
 * two sweeps cover the 94 by 94 grid, one against iconv and one against the inverse conversion.
 * The kana tests take their expected Shift_JIS codes from string literals and derive the JIS ones
 * with shift_jis_to_jis, so a fault in that conversion can show up there too.
 */
#include "text/jis_shift_jis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

// Packs a double-byte character with its lead byte high, so bytes 88 9F give 0x889F. The casts
// keep a signed char from spreading its sign bit over the result, and at() throws on a string that
// is too short.
std::uint16_t code_of(const std::string& pair) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(pair.at(0)) << 8 |
                                      static_cast<unsigned char>(pair.at(1)));
}

// Two rows share a lead byte: 0x21 and 0x22 both give 0x81, the odd row with trails 0x40 to 0x9E,
// the even one from 0x9F. In the odd row, cell 0x5F plus 0x1F is 0x7E, but cell 0x60 needs plus
// 0x20 to reach 0x80.
TEST(JisShiftJis, KnownPairsBothWays) {
    struct Case { unsigned char row, cell; std::uint16_t sjis; };
    for (Case c : {Case{0x30, 0x21, 0x889F},    // first level-1 kanji
                   Case{0x21, 0x21, 0x8140},    // full-width space
                   Case{0x21, 0x5F, 0x817E},    // odd row, last trail below 0x7F
                   Case{0x21, 0x60, 0x8180},    // odd row: 0x7F is skipped
                   Case{0x22, 0x21, 0x819F},    // even row
                   Case{0x5E, 0x7E, 0x9FFC},    // last row under lead 0x9F
                   Case{0x5F, 0x21, 0xE040},    // lead jumps over 0xA0-0xDF
                   Case{0x7E, 0x7E, 0xEFFC}}) {
        EXPECT_EQ(jis_to_shift_jis(c.row, c.cell), c.sjis) << std::hex << int(c.row) << int(c.cell);
        EXPECT_EQ(shift_jis_to_jis(c.sjis >> 8, c.sjis & 0xFF), c.row << 8 | c.cell) << std::hex << c.sjis;
    }
}

// Zero can stand for failure because the smallest valid results are 0x8140 and 0x2121.
TEST(JisShiftJis, InvalidInputGivesZero) {
    struct Case { unsigned char a, b; };
    for (Case c : {Case{0x20, 0x21}, Case{0x21, 0x20}, Case{0x7F, 0x21}, Case{0x21, 0x7F},
                   Case{0xB0, 0xA1}}) {
        EXPECT_EQ(jis_to_shift_jis(c.a, c.b), 0) << std::hex << int(c.a) << " " << int(c.b);
    }
    // Lead 0xF0 has the form of a lead byte but works out to row 0x7F, one past the last.
    for (Case c : {Case{0x80, 0x40}, Case{0xA0, 0x40}, Case{0xB1, 0x40},  // not lead bytes
                   Case{0x88, 0x3F}, Case{0x88, 0x7F}, Case{0x88, 0xFD},  // not trail bytes
                   Case{0x88, '\r'}, Case{0x88, 0x00},
                   Case{0xF0, 0x40}, Case{0xFC, 0xFC}}) {                // row beyond 0x7E
        EXPECT_EQ(shift_jis_to_jis(c.a, c.b), 0) << std::hex << int(c.a) << " " << int(c.b);
    }
}

// Every row/cell pair that glibc's ISO-2022-JP accepts must convert exactly
// as glibc converts it to SHIFT_JIS, and back.
TEST(JisShiftJis, AgreesWithIconvOnAllOfJisX0208) {
    int accepted = 0;
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            std::string jis = "\x1B$B";
            jis += static_cast<char>(row);
            jis += static_cast<char>(cell);
            jis += "\x1B(B";
            // Pairs that iconv rejects are unassigned and are skipped here; the next test covers
            // them by inverse only.
            auto sjis = testing::iconv_convert(jis, "ISO-2022-JP", "SHIFT_JIS");
            if (!sjis) {
                continue;
            }
            ++accepted;
            // code_of reads just the first two bytes, so a longer result would otherwise go
            // unnoticed.
            ASSERT_EQ(sjis->size(), 2u) << std::hex << row << " " << cell;
            std::uint16_t ours = jis_to_shift_jis(static_cast<unsigned char>(row), static_cast<unsigned char>(cell));
            ASSERT_EQ(ours, code_of(*sjis)) << std::hex << row << " " << cell;
            auto back = testing::iconv_convert(*sjis, "SHIFT_JIS", "ISO-2022-JP");
            ASSERT_TRUE(back.has_value());
            ASSERT_EQ(*back, jis);
            ASSERT_EQ(shift_jis_to_jis(ours >> 8, ours & 0xFF), row << 8 | cell);
        }
    }
    // Without this floor the test would pass with nothing compared if iconv refused each pair.
    EXPECT_GT(accepted, 6800);  // JIS X 0208 has 6879 characters
}

TEST(JisShiftJis, ArithmeticIsItsOwnInverseOnEveryPair) {
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            std::uint16_t sjis = jis_to_shift_jis(static_cast<unsigned char>(row), static_cast<unsigned char>(cell));
            ASSERT_TRUE(is_lead_byte(static_cast<unsigned char>(sjis >> 8)));
            ASSERT_TRUE(is_shift_jis_trail(sjis & 0xFF));
            ASSERT_EQ(shift_jis_to_jis(sjis >> 8, sjis & 0xFF), row << 8 | cell);
        }
    }
}

// The compiler turns this literal into CP932 on its own, so it checks the
// hand-written table independently.
TEST(KanaTables, MatchFullWidthCharacters) {
    const std::string full = "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                             "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
    // Ties the literal to the table's length, two bytes per kana, before the loop slices it: 0xB1
    // has index 16 and takes bytes 32 and 33, ア.
    ASSERT_EQ(full.size(), 2 * kHalfWidthKanaShiftJis.size());
    for (unsigned kana = 0xA1; kana <= 0xDF; ++kana) {
        std::size_t i = kana - 0xA1;
        std::uint16_t expected = code_of(full.substr(2 * i, 2));
        EXPECT_EQ(half_width_kana_to_shift_jis(static_cast<unsigned char>(kana)), expected) << std::hex << kana;
        EXPECT_EQ(half_width_kana_to_jis(static_cast<unsigned char>(kana)), shift_jis_to_jis(expected >> 8, expected & 0xFF))
            << std::hex << kana;
    }
    // Fixed codes, independent of the literal and of shift_jis_to_jis.
    EXPECT_EQ(half_width_kana_to_shift_jis(0xDE), 0x814A);
    EXPECT_EQ(half_width_kana_to_jis(0xDF), 0x212C);
    EXPECT_EQ(half_width_kana_to_jis(0xA4), 0x2122);
}

TEST(KanaTables, OutsideTheRangeGivesFullWidthSpace) {
    // 0xA0 and 0xE0 sit just outside the kana range 0xA1 to 0xDF. Unlike the pair conversions, the
    // fallback is a printable character, not zero.
    for (unsigned char c : {0x00, 0x41, 0xA0, 0xE0, 0xFF}) {
        EXPECT_EQ(half_width_kana_to_shift_jis(c), 0x8140) << int(c);
        EXPECT_EQ(half_width_kana_to_jis(c), 0x2121) << int(c);
    }
}

// The refused cases border the rows that combine: ｵ comes before ｶ, ﾅ after ﾄ, ﾏ after ﾎ. ｳﾞ stays
// apart as well. When mark_consumed is false, the code is that of the first kana alone and the
// second byte is still to be handled.
TEST(VoicedMark, CombinesOnlyWithItsRows) {
    struct Case { const char* half; const char* full; bool consumed; };
    const Case cases[] = {
        {"ｶﾞ", "ガ", true},  {"ﾄﾞ", "ド", true},  {"ﾊﾞ", "バ", true},  {"ﾎﾞ", "ボ", true},
        {"ﾊﾟ", "パ", true},  {"ﾎﾟ", "ポ", true},  {"ｳﾞ", "ウ", false}, {"ｶﾟ", "カ", false},
        {"ﾅﾞ", "ナ", false}, {"ﾏﾟ", "マ", false}, {"ｵﾞ", "オ", false}, {"ｶｱ", "カ", false},
        {"ﾞﾞ", "゛", false},
    };
    for (const Case& c : cases) {
        auto kana = static_cast<unsigned char>(c.half[0]);
        auto next = static_cast<unsigned char>(c.half[1]);
        std::uint16_t full = code_of(c.full);
        // For ｶﾞ, bytes B6 DE, this gives 0x834B with the mark consumed; for ｶｱ it gives plain カ,
        // 0x834A.
        WideKana sjis = widen_kana_shift_jis(kana, next);
        EXPECT_EQ(sjis.code, full) << c.half;
        EXPECT_EQ(sjis.mark_consumed, c.consumed) << c.half;
        WideKana jis = widen_kana_jis(kana, next);
        // The JIS form must name the same character and make the same decision about the mark: ガ
        // is 0x252C here.
        EXPECT_EQ(jis.code, shift_jis_to_jis(full >> 8, full & 0xFF)) << c.half;
        EXPECT_EQ(jis.mark_consumed, c.consumed) << c.half;
    }
}

}  // namespace
}  // namespace qavo

#include "text/shift_jis_unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "common/character_mark.h"
#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

TEST(ShiftJisUnicode, KnownCharactersBothWays) {
    struct Case {
        char32_t unicode;
        std::uint16_t code;
    };
    const Case cases[] = {
        {U'A', 0x41},      {U'\\', 0x5C},      {U'~', 0x7E},
        {0xFF71, 0xB1},    // half-width katakana A
        {0x3042, 0x82A0},  // hiragana A
        {0x4E9C, 0x889F},  // the first level-1 kanji
        {0x2460, 0x8740},  // circled one (NEC row 13)
        {0x9AD9, 0xFBFC},  // the "ladder" taka of family names (IBM extension)
        {0xFF5E, 0x8160},  // full-width tilde, as CP932 (and the browser) reads 0x8160
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift_jis_code_of(c.unicode), c.code) << std::hex << static_cast<unsigned>(c.unicode);
        EXPECT_EQ(unicode_of_shift_jis(c.code), c.unicode) << std::hex << c.code;
    }
}

TEST(ShiftJisUnicode, CodesThatReadBackAsOtherCharactersAreOnlyLookAlikes) {
    // iconv writes these as CP932 codes of other characters: a mail's WAVE
    // DASH would come back from the browser as the full-width tilde. They
    // are no codes of theirs, only look-alikes for text files.
    const std::pair<char32_t, std::uint16_t> look_alikes[] = {
        {0x301C, 0x8160},  // WAVE DASH
        {0x2016, 0x8161},  // DOUBLE VERTICAL LINE
        {0x2212, 0x817C},  // MINUS SIGN
        {0x2014, 0x815C},  // EM DASH
        {0xA2, 0x8191},    // CENT SIGN
        {0xA3, 0x8192},    // POUND SIGN
        {0xAC, 0x81CA},    // NOT SIGN
    };
    for (const auto& [unicode, code] : look_alikes) {
        EXPECT_EQ(shift_jis_code_of(unicode), kNoShiftJisCode) << std::hex << static_cast<unsigned>(unicode);
        EXPECT_EQ(shift_jis_look_alike(unicode), code) << std::hex << static_cast<unsigned>(unicode);
    }
    // The ASCII stand-ins are neither: "\\" and "~" mean something else.
    EXPECT_EQ(shift_jis_code_of(0xA5), kNoShiftJisCode);
    EXPECT_EQ(shift_jis_look_alike(0xA5), kNoShiftJisCode);
    EXPECT_EQ(shift_jis_code_of(0x203E), kNoShiftJisCode);
    EXPECT_EQ(shift_jis_look_alike(0x203E), kNoShiftJisCode);
    // The characters those codes stand for have them.
    EXPECT_EQ(shift_jis_code_of(0xFF5E), 0x8160);
    EXPECT_EQ(shift_jis_code_of(0x2015), 0x815C);
    EXPECT_EQ(shift_jis_look_alike(0x3042), kNoShiftJisCode);
    // Outside CP932.
    for (char32_t c : {0x80u, 0xA0u, 0xE9u, 0x8FD9u, 0xAC00u, 0x1F600u, 0x10FFFFu}) {
        EXPECT_EQ(shift_jis_code_of(c), kNoShiftJisCode) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(unicode_of_shift_jis(0x80A0), 0u);  // 0x80 is no lead byte
    EXPECT_EQ(unicode_of_shift_jis(0x85A0), 0u);  // an empty row
}

TEST(ShiftJisUnicode, EveryCharacterFindsItsWayBack) {
    // Whatever code the table chooses for a character (CP932 holds some
    // characters twice), that code stands for the same character.
    int characters = 0;
    for (unsigned code = 1; code < 0x10000; ++code) {
        char32_t c = unicode_of_shift_jis(static_cast<std::uint16_t>(code));
        if (c == 0) {
            continue;
        }
        ++characters;
        std::uint16_t back = shift_jis_code_of(c);
        ASSERT_NE(back, kNoShiftJisCode) << std::hex << code;
        EXPECT_EQ(unicode_of_shift_jis(back), c) << std::hex << code;
    }
    EXPECT_GT(characters, 7000);
}

TEST(ShiftJisUnicode, WritesCharactersAsTheSystemKeepsThem) {
    char out[kMaxCharacterMark];
    auto written = [&](char32_t c) { return std::string(out, write_shift_jis_character(c, out)); };
    EXPECT_EQ(written(U'a'), "a");
    EXPECT_EQ(written(0xFF71), "\xB1");
    EXPECT_EQ(written(0x3042), "あ");
    EXPECT_EQ(written(0x1F600), "\x1B#1F600;");
    EXPECT_EQ(written(0xE9), "\x1B#E9;");
    EXPECT_EQ(written(0xDC00), "\x1B#FFFD;");  // a lone surrogate is no character
}

TEST(ShiftJisUnicode, Utf8MatchesIconv) {
    for (char32_t c : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        char out[4];
        std::string mine(out, encode_utf8(c, out));
        std::string utf32(reinterpret_cast<const char*>(&c), sizeof c);
        EXPECT_EQ(mine, testing::iconv_convert(utf32, "UTF-32LE", "UTF-8").value()) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(ShiftJisUnicode, ReadsTextCharacters) {
    struct Case {
        std::string text;
        char32_t code_point;
        std::size_t length;
        bool complete;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"あい", 0x3042, 2, true},
        {"\xB1", 0xFF71, 1, true},
        {"\x1B#1F600;x", 0x1F600, 8, true},
        {"\x1B#1F6", 0xFFFD, 1, false},  // a mark cut by the end
        {"\x1B$B", 0x1B, 1, true},     // an escape sequence, no mark
        {"\x82", 0xFFFD, 1, false},      // a lead byte cut by the end
        {"\x82\x0A", 0xFFFD, 1, true}, // no trail byte: the line feed stays
        {"\xA0", 0xFFFD, 1, true},     // stands for nothing
        {"\x85\x40", 0xFFFD, 2, true}, // an empty row
    };
    for (const Case& c : cases) {
        TextCharacter found = read_text_character(c.text, 0);
        EXPECT_EQ(found.code_point, c.code_point) << c.text;
        EXPECT_EQ(found.length, c.length) << c.text;
        EXPECT_EQ(found.complete, c.complete) << c.text;
    }
}

}  // namespace
}  // namespace qavo

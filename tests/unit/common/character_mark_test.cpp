/*
 * Tests the marks that carry a character inside Shift_JIS text: ESC, "#", the code point in
 * upper-case hex and ";". They are written, read back, recognised when cut short, and replaced by
 * other text. The last tests check that code which steps through or shortens text treats a mark as
 * one unit.
 */
#include "common/character_mark.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fixed_text.h"
#include "common/text.h"

namespace qavo {
namespace {

std::string mark(char32_t c) {
    char out[kMaxCharacterMark];
    // The writer returns the length, and the string is built from it, so no terminator is needed.
    return std::string(out, write_character_mark(c, out));
}

TEST(CharacterMark, WritesAndReadsBack) {
    struct Case {
        char32_t code_point;
        const char* written;
    };
    const Case cases[] = {
        {0x80, "\x1B#80;"},
        {0xE9, "\x1B#E9;"},
        {0x4E2D, "\x1B#4E2D;"},
        {0xFFFD, "\x1B#FFFD;"},
        {0x1F600, "\x1B#1F600;"},
        {0x10FFFF, "\x1B#10FFFF;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mark(c.code_point), c.written);
        // The leading "a" puts the mark at offset 1, so the reader has to honour its start
        // position.
        std::string text = std::string("a") + c.written + "b";
        char32_t read = 0;
        EXPECT_EQ(read_character_mark(text, 1, read), std::strlen(c.written));
        EXPECT_EQ(read, c.code_point);
        EXPECT_TRUE(has_character_mark(text));
    }
    // ESC, "#", six digits and ";": the largest code point fills the buffer exactly.
    EXPECT_EQ(mark(0x10FFFF).size(), kMaxCharacterMark);
}

TEST(CharacterMark, OnlyCanonicalMarksCount) {
    // Each of these is an escape sequence of some other kind, or a mail's
    // own bytes: never a character.
    const char* not_marks[] = {
        "\x1B#41;",      // ASCII needs no mark
        "\x1B#0E9;",     // leading zero
        "\x1B#e9;",      // lower case
        "\x1B#D800;",    // surrogate
        "\x1B#110000;",  // beyond Unicode
        "\x1B#1F600",    // no ";"
        "\x1B#;",        // no digits
        "\x1B#1000000;", // seven digits
        "\x1B$B",        // ISO-2022-JP
        "\x1B(B",
        "#E9;",
    };
    for (const char* text : not_marks) {
        char32_t read = 0;
        // The message leaves out the first byte, which is ESC in all but the last text.
        EXPECT_EQ(read_character_mark(text, 0, read), 0u) << text + 1;
        EXPECT_FALSE(has_character_mark(text)) << text + 1;
    }
}

TEST(CharacterMark, TellsAMarkCutByTheEnd) {
    EXPECT_TRUE(is_cut_character_mark("\x1B", 0));
    EXPECT_TRUE(is_cut_character_mark("\x1B#", 0));
    EXPECT_TRUE(is_cut_character_mark("a\x1B#1F6", 1));
    // All six digits are there and only the ";" is missing.
    EXPECT_TRUE(is_cut_character_mark("\x1B#10FFFF", 0));
    EXPECT_FALSE(is_cut_character_mark("\x1B#1F600;", 0));  // complete
    EXPECT_FALSE(is_cut_character_mark("\x1B$", 0));
    // A mark never starts with a zero digit, so no further bytes could complete this one.
    EXPECT_FALSE(is_cut_character_mark("\x1B#0", 0));
    EXPECT_FALSE(is_cut_character_mark("\x1B#1G", 0));
    EXPECT_FALSE(is_cut_character_mark("a", 0));
}

TEST(CharacterMark, NumericCharacterReference) {
    char out[kMaxCharacterReference];
    EXPECT_EQ(std::string(out, write_character_reference(0x1F600, out)), "&#128512;");
    EXPECT_EQ(std::string(out, write_character_reference(0xE9, out)), "&#233;");
    EXPECT_EQ(std::string(out, write_character_reference(0x10FFFF, out)), "&#1114111;");
    // Never longer than the decimal reference it may replace.
    for (char32_t c : {0x80u, 0xFFu, 0x100u, 0x3E7u, 0x3E8u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        // The closest case is 0x3E7, which is 999: both forms take six bytes. At 0x3E8 the
        // reference grows to seven and the mark stays at six.
        EXPECT_LE(mark(c).size(), write_character_reference(c, out)) << static_cast<unsigned>(c);
    }
}

TEST(CharacterMark, UnitsAndReplacement) {
    std::string text = "a" + mark(0x1F600) + "\x88\x9F" + mark(0xE9) + "z";
    std::size_t at = 0;
    std::vector<std::size_t> units;
    while (at < text.size()) {
        units.push_back(text_unit_length(text, at));
        // The loop relies on every unit being at least one byte long.
        at += units.back();
    }
    // "a", the mark for 1F600 with five digits (8 bytes), a double-byte character, the mark for E9
    // (5 bytes) and "z".
    EXPECT_EQ(units, (std::vector<std::size_t>{1, 8, 2, 5, 1}));

    std::string replaced = text;
    // The replacement works in place and returns the new length; resize() drops the leftover tail.
    replaced.resize(replace_character_marks(replaced.data(), replaced.size(), "_"));
    EXPECT_EQ(replaced, "a_\x88\x9F_z");
    replaced = text;
    replaced.resize(replace_character_marks(replaced.data(), replaced.size(), kSubstituteCharacter));
    EXPECT_EQ(replaced, "a〓\x88\x9F〓z");
    // A trail byte that looks like ESC does not exist (0x1B is below 0x40),
    // but a lead byte is stepped over whole.
    std::string sjis = "\x95\x5C" + mark(0x4E2D);
    sjis.resize(replace_character_marks(sjis.data(), sjis.size(), "_"));
    EXPECT_EQ(sjis, "\x95\x5C_");
}

TEST(CharacterMark, CutsNeverSplitAMark) {
    std::string text = "ab" + mark(0x1F600) + "c";  // a b [8] c
    for (std::size_t limit = 0; limit <= text.size(); ++limit) {
        std::size_t n = sjis_safe_length(text.data(), text.size(), limit);
        // The mark occupies bytes 2 to 9. Limits 2 to 9 all fall back to 2, and from 10 on the
        // whole mark fits.
        std::size_t expected = limit < 2 ? limit : limit < 10 ? 2 : limit;
        EXPECT_EQ(n, expected) << limit;
    }
    // Room for seven bytes and the terminator would end inside the mark, so the whole mark is left
    // out.
    FixedText<8> small(text);
    EXPECT_EQ(small.view(), "ab");
    // Ten bytes of room: "ab" and the 8-byte mark fit exactly, and the "c" is dropped.
    FixedText<11> fits(text);
    EXPECT_EQ(fits.view(), "ab" + mark(0x1F600));
}

}  // namespace
}  // namespace qavo

/*
 * Checks the byte-level text helpers against Shift_JIS, where the second byte of a character may
 * equal an ASCII one such as the backslash. Several inputs are built so that code stepping by
 * bytes instead of characters would split or cut in the wrong place. No state passes between
 * tests, but within a tokenizer test the calls share one cursor and must stay in sequence.
 */
#include "common/fixed_text.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

// "漢字" in Shift_JIS: 8A BF 8E 9A; "ソ" is 83 5C, whose trail byte is "\\".
const char kKanji[] = "\x8A\xBF\x8E\x9A";
const char kSo[] = "\x83\x5C";

// The cases sit on both sides of each limit: 0x81 to 0x9F and 0xE0 to 0xFC lead a character, the
// bytes between them do not.
TEST(LeadByte, Ranges) {
    struct Case { unsigned char byte; bool lead; };
    for (Case c : {Case{0x80, false}, Case{0x81, true}, Case{0x9F, true}, Case{0xA0, false},
                   Case{0xDF, false}, Case{0xE0, true}, Case{0xFC, true}, Case{0xFD, false},
                   Case{'A', false}}) {
        EXPECT_EQ(is_lead_byte(c.byte), c.lead) << int(c.byte);
    }
}

// The length given leaves out the NUL, so 15 goes with a 16-byte array. A run of separators is
// skipped as one, so the gaps in ",, 12" give no empty tokens.
TEST(NextToken, SplitsAtSeparatorRuns) {
    const char* cursor = ",, 12,3 ,,";
    char token[16] = "untouched";
    ASSERT_TRUE(next_token(cursor, token, 15, ", "));
    EXPECT_STREQ(token, "12");
    ASSERT_TRUE(next_token(cursor, token, 15, ", "));
    EXPECT_STREQ(token, "3");
    EXPECT_FALSE(next_token(cursor, token, 15, ", "));
    EXPECT_STREQ(token, "3");  // left alone when no token is left
}

// A cut token still uses up its source: the second call gives "gh", not "def".
TEST(NextToken, CutsLongTokenAndSkipsItsRest) {
    const char* cursor = "abcdef gh";
    char token[4];
    ASSERT_TRUE(next_token(cursor, token, 3, " "));
    EXPECT_STREQ(token, "abc");
    ASSERT_TRUE(next_token(cursor, token, 3, " "));
    EXPECT_STREQ(token, "gh");
}

// The bytes are a, 83 5C, b, 5C, c, and only the second 5C separates. If the trail byte counted as
// a separator, the second call would give "b".
TEST(NextToken, NeverCutsDoubleByteCharacterOrSplitsAtTrailByte) {
    std::string text = std::string("a") + kSo + "b\\c";
    const char* cursor = text.c_str();
    char token[8];
    ASSERT_TRUE(next_token(cursor, token, 2, "\\"));
    EXPECT_STREQ(token, "a");  // "a" + lead byte would split the character
    ASSERT_TRUE(next_token(cursor, token, 7, "\\"));
    EXPECT_STREQ(token, "c");
}

TEST(PrefixCompare, EqualOnlyWhenNeitherEndsBefore) {
    EXPECT_TRUE(starts_equal("GET /", "GET ", 4));
    EXPECT_FALSE(starts_equal("GE", "GET", 3));
    EXPECT_FALSE(starts_equal("GET", "GE", 3));
    EXPECT_TRUE(starts_equal_nocase("Content-Type:", "content-type:", 13));
    EXPECT_FALSE(starts_equal_nocase("Content", "content-type:", 13));
    EXPECT_TRUE(has_prefix_nocase("BASIC abc", "basic"));
    EXPECT_FALSE(has_prefix("lang=ENG", "lang=eng"));
}

// Unlike next_token, the capacity counts the NUL: 4 keeps "hel", and 1 has room for the terminator
// alone.
TEST(CopyBounded, CutsBeforeDoubleByteCharacter) {
    struct Case { std::string source; std::size_t capacity; std::string expected; };
    const Case cases[] = {
        {"hello", 10, "hello"},
        {"hello", 4, "hel"},
        {std::string("a") + kKanji, 3, "a"},        // room for 2 bytes: "a" + lead would split
        {std::string("a") + kKanji, 4, std::string("a") + "\x8A\xBF"},
        {kKanji, 1, ""},
    };
    for (const Case& c : cases) {
        char target[32];
        std::size_t n = copy_bounded(target, c.source.c_str(), c.capacity);
        EXPECT_EQ(std::string(target), c.expected) << c.source << " / " << c.capacity;
        EXPECT_EQ(n, c.expected.size());
    }
}

// A sign without digits is consumed and counts as 0, so "-" stops at its NUL, whereas "abc" stops
// at its first byte.
TEST(ReadDecimal, SignsBlanksAndStop) {
    struct Case { const char* text; long value; char stop; };
    for (Case c : {Case{"42", 42, '\0'}, Case{" \t-17x", -17, 'x'}, Case{"+5", 5, '\0'},
                   Case{"abc", 0, 'a'}, Case{"-", 0, '\0'}}) {
        const char* end = nullptr;
        EXPECT_EQ(read_decimal(c.text, &end), c.value) << c.text;
        EXPECT_EQ(*end, c.stop) << c.text;
    }
}

// The bytes are 83 5C 78 5C 79. The 5C at offset 1 belongs to the character, so the hit is at 3.
TEST(FindByte, StepsOverTrailBytes) {
    std::string text = std::string(kSo) + "x\\y";
    const char* hit = find_byte(text.c_str(), '\\');
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit - text.c_str(), 3);
    EXPECT_EQ(find_byte("abc", 'z'), nullptr);
    EXPECT_STREQ(skip_blanks(" \t x"), "x");
}

TEST(FixedText, AppendCutsAtCapacityOnCharacterBoundary) {
    // Room for 5 bytes and the NUL. A false result from append means the text was cut, not that
    // nothing was added.
    FixedText<6> text("ab");
    EXPECT_TRUE(text.append("c"));
    EXPECT_FALSE(text.append(kKanji));  // 3 + 4 > 5: only the first character fits
    EXPECT_EQ(text.view(), std::string("abc") + "\x8A\xBF");
    EXPECT_FALSE(text.append("z"));
    text.truncate(4);
    EXPECT_EQ(text.view(), "abc");  // 4 would split the character
    text.assign("0123456789");
    EXPECT_EQ(text.view(), "01234");
    EXPECT_EQ(text.size(), 5u);
}

}  // namespace
}  // namespace qavo

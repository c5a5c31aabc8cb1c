#include "text/text_guess.h"

#include <gtest/gtest.h>

#include <string>

#include "common/character_mark.h"
#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::from_utf8;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(TextGuess, TellsUtf8FromTheJapaneseCharsets) {
    struct Case {
        std::string text;
        GuessedCharset guess;
    };
    const std::string japanese = utf8(u8"今日の会議は三時からです。よろしくお願いします。");
    const Case cases[] = {
        {"", GuessedCharset::none},
        {"plain ascii", GuessedCharset::none},
        {"\x1B$BF|K\\8l\x1B(B", GuessedCharset::none},  // ISO-2022-JP is 7-bit
        {japanese, GuessedCharset::utf_8},
        {from_utf8(u8"今日の会議は三時からです。", "CP932"), GuessedCharset::shift_jis},
        {from_utf8(u8"今日の会議は三時からです。", "EUC-JP"), GuessedCharset::euc_jp},
        {utf8(u8"😀"), GuessedCharset::utf_8},
        {utf8(u8"Привет"), GuessedCharset::utf_8},     // 0xD0 0x9F: 0x9F is no kana byte
        {utf8(u8"À bientôt"), GuessedCharset::utf_8},  // 0xC3 0x80
        // A whole text that is valid UTF-8 is UTF-8, even when its only
        // character is two bytes that could be half-width katakana.
        {"\xC3\xBD", GuessedCharset::utf_8},
        {utf8(u8"café"), GuessedCharset::utf_8},
        {utf8(u8"Säying"), GuessedCharset::utf_8},
        {"\xC3\xBD\xC4", GuessedCharset::euc_jp},  // cut by its end: no UTF-8
        // Not UTF-8 at all.
        {"\xC0\xAF", GuessedCharset::euc_jp},        // an overlong "/"
        {"\xED\xA0\x80", GuessedCharset::shift_jis},  // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guess_text_charset(c.text), c.guess) << c.text;
    }
}

TEST(TextGuess, APieceOfHalfWidthKanaPairsKeepsTheJapaneseGuess) {
    // The first line of a Shift_JIS body may be "ﾃｽ" (0xC3 0xBD, also the
    // UTF-8 of "ý"): a piece needs a character that only UTF-8 explains.
    EXPECT_EQ(guess_text_charset("\xC3\xBD\r\n", false), GuessedCharset::euc_jp);
    const std::string cafe = "caf\xC3\xA9\r\n";               // é: 0xC3 0xA9, both kana bytes
    const std::string bientot = "\xC3\x80 bient\xC3\xB4t\r\n";  // À: 0x80 is no kana byte
    EXPECT_EQ(guess_text_charset(cafe, false), GuessedCharset::euc_jp);
    EXPECT_EQ(guess_text_charset(bientot, false), GuessedCharset::utf_8);
}

TEST(TextGuess, APieceMayEndInsideACharacter) {
    std::string text = utf8(u8"日本語");
    std::string piece = text.substr(0, 7);  // 日本 and one byte of 語
    EXPECT_FALSE(is_distinct_utf8(piece, true));
    EXPECT_TRUE(is_distinct_utf8(piece, false));
    EXPECT_EQ(guess_text_charset(piece, false), GuessedCharset::utf_8);
    // But a piece that holds nothing but a cut character proves nothing.
    EXPECT_FALSE(is_distinct_utf8(text.substr(0, 2), false));
}

TEST(TextGuess, ConvertsUnlabelledText) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {utf8(u8"会議のお知らせ"), "会議のお知らせ"},
        {utf8(u8"Re: 😀"), "Re: \x1B#1F600;"},
        {from_utf8(u8"会議のお知らせ", "EUC-JP"), "会議のお知らせ"},
        {from_utf8(u8"会議のお知らせ", "CP932"), "会議のお知らせ"},
        {"\x1B$BF|\x1B(B", "\x1B$BF|\x1B(B"},
    };
    for (const Case& c : cases) {
        char target[64];
        std::size_t n = convert_unlabelled_text(c.text, target, sizeof target);
        EXPECT_EQ(std::string(target, n), c.expected) << c.text;
        EXPECT_EQ(target[n], '\0');
    }
    // Cut on a character, whatever the charset.
    char small[6];
    EXPECT_EQ(std::string(small, convert_unlabelled_text(utf8(u8"日本語"), small, sizeof small)), "日本");
    EXPECT_EQ(std::string(small, convert_unlabelled_text(from_utf8(u8"日本語", "EUC-JP"), small, sizeof small)),
              "日本");
    EXPECT_EQ(std::string(small, convert_unlabelled_text("\x1B$BF|K\\", small, sizeof small)), "");
}

}  // namespace
}  // namespace qavo

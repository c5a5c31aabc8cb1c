#include "text/japanese_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::from_utf8;

// A few lines of ordinary Japanese mail text: kanji, kana, full-width
// digits and punctuation, ASCII, line ends.
const char8_t kMailText[] =
    u8"件名：来週の会議について\r\n"
    u8"山田さん、お疲れさまです。\r\n"
    u8"カタカナ・ひらがな・漢字（日本語）を含む文章です。\r\n"
    u8"ASCII text 123 <tag> & \"quote\" ~ \\\r\n"
    u8"第１四半期の売上は前年比１２０％でした。\r\n"
    u8"\r\n"
    u8"以上、よろしくお願いいたします。\r\n";

std::string convert(std::string text, int kind) {
    std::size_t length = convert_to_shift_jis(text.data(), text.size(), kind);
    EXPECT_EQ(text[length], '\0');
    text.resize(length);
    return text;
}

TEST(GuessEncoding, Verdicts) {
    struct Case { std::string text; int expected; };
    const Case cases[] = {
        {"", kNoMultiByte},
        {"plain ascii\r\n", kNoMultiByte},
        {"\x1B$B0!\x1B(B", kNoMultiByte},                    // ISO-2022-JP is 7-bit
        {"漢字", kShiftJisKind},                               // lead byte below 0xA1
        {"あ", kShiftJisKind},                                 // 82 A0: trail below 0xA1
        {from_utf8(u8"漢字かな", "EUC-JP"), kEucJpKind},
        {"\xB4\xC1" "abc", kEucJpKind},
        {"\xB4" "a", kShiftJisKind},                           // 0xA1-0xFE byte then ASCII
        {"ｱｲｳ", kEucJpKind},                                   // half-width kana look like EUC-JP
        {"\xE0\xA1", kShiftJisKind},                           // fits both: the first verdict stays
        {"\xE0\xA1\xA4\xA2", kEucJpKind},
        {"a\x88", kNoMultiByte},                               // nothing read beyond the end
        {"a\xB4", kNoMultiByte},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guess_encoding(c.text.data(), c.text.size()), c.expected) << c.text;
    }
}

TEST(GuessEncoding, RecognisesRealText) {
    std::string sjis = from_utf8(kMailText, "SHIFT_JIS");
    std::string euc = from_utf8(kMailText, "EUC-JP");
    ASSERT_FALSE(sjis.empty());
    ASSERT_FALSE(euc.empty());
    EXPECT_EQ(guess_encoding(sjis.data(), sjis.size()), kShiftJisKind);
    EXPECT_EQ(guess_encoding(euc.data(), euc.size()), kEucJpKind);
}

TEST(ConvertToShiftJis, Cases) {
    struct Case { std::string input; int kind; std::string expected; };
    const Case cases[] = {
        {"\x1B$B0!\x1B(Babc", kGuessKind, "\x88\x9F" "abc"},
        {"a\x1B$@4A;z\x1B(Jb", kShiftJisKind, "a漢字b"},
        {"\x1B(I1\x1B(B!", kGuessKind, "\xB1!"},                // 7-bit katakana stay half-width
        {"\x1B(I16^\x1B(B", kGuessKind, "\xB1\xB6\xDE"},
        {"\x1B(Xab", kGuessKind, "\x1B(Xab"},                   // unknown escape: copied
        {"ab\x1B$", kGuessKind, "ab\x1B$"},                      // escape cut off at the end
        {"\x1B$B0", kGuessKind, "0"},                             // lone byte in two-byte mode
        {"\x1B$B0!\r\nabc", kGuessKind, "\x88\x9F\r\nabc"},     // line end closes the stretch
        {"\x1B$B0!\nabc", kGuessKind, "\x88\x9F\nabc"},
        {"\x1B(I1\r\n1", kGuessKind, "\xB1\r\n1"},
        {"漢字ｶﾅ", kShiftJisKind, "漢字ｶﾅ"},
        {"漢字", kGuessKind, "漢字"},
        {from_utf8(u8"漢字abc", "EUC-JP"), kEucJpKind, "漢字abc"},
        {from_utf8(u8"漢字abc", "EUC-JP"), kGuessKind, "漢字abc"},
        {"\xB4\xC1", kShiftJisKind, "\xB4\xC1"},                 // taken as half-width kana
        {"\xB4\xC1\xFF\xA1" "a", kEucJpKind, "漢\xFF\xA1" "a"},  // 0xFF is no EUC-JP byte
        {"\x8E\xB1", kEucJpKind, "ア"},                           // EUC-JP half-width kana widened
        {"\x8E\xB6\x8E\xDE\x8E\xB3\x8E\xDE", kEucJpKind, "ガウ゛"},
        {"\x8F\xB0\xA1x", kEucJpKind, "　x"},                      // JIS X 0212: no Shift_JIS code
        {"\x8E" "a", kEucJpKind, "\x8E" "a"},
        {"\x1B$B4A\x1B(B\xB4\xC1", kEucJpKind, "漢漢"},
        {"", kGuessKind, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.input, c.kind), c.expected) << c.input;
    }
}

TEST(ConvertToShiftJis, MatchesIconvOnRealText) {
    std::string sjis = from_utf8(kMailText, "SHIFT_JIS");
    std::string jis = from_utf8(kMailText, "ISO-2022-JP");
    std::string euc = from_utf8(kMailText, "EUC-JP");
    ASSERT_FALSE(jis.empty());
    EXPECT_EQ(convert(jis, kGuessKind), sjis);
    EXPECT_EQ(convert(jis, kShiftJisKind), sjis);
    EXPECT_EQ(convert(euc, kGuessKind), sjis);
    EXPECT_EQ(convert(euc, kEucJpKind), sjis);
    EXPECT_EQ(convert(sjis, kGuessKind), sjis);
}

TEST(HeaderTextToShiftJis, ShowsWhatAPageShows) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\x1B$BF|K\\8l\x1B(B", "日本語"},
        {"a\x1B$BF|\x1B(Bb\x1B$BK\\\x1B(Bc", "a日b本c"},
        {"\x1B$BF|%\x1B(B", "日"},              // half a pair
        {"\x1B$BF|%", "日"},                     // and a stretch never closed
        {"\x1B(I6\x1B(B", "\xB6"},               // 7-bit katakana: half-width ｶ
        {"漢\x1B#1F600;字", "漢\x1B#1F600;字"},  // Shift_JIS and character marks stay
        {"\x0E" "6\x0F", "\x0E" "6\x0F"},         // shift-out is left to the widening
        {"\x1B$Bx", ""},
    };
    for (const Case& c : cases) {
        char target[64];
        std::size_t n = header_text_to_shift_jis(c.text, target);
        EXPECT_EQ(std::string(target, n), c.expected) << c.text;
        EXPECT_EQ(target[n], '\0');
    }
}

TEST(EucLineToShiftJis, MatchesIconvLineByLine) {
    std::string euc = from_utf8(kMailText, "EUC-JP");
    std::string sjis = from_utf8(kMailText, "SHIFT_JIS");
    std::istringstream euc_lines(euc);
    std::istringstream sjis_lines(sjis);
    std::string euc_line;
    std::string sjis_line;
    while (std::getline(euc_lines, euc_line)) {
        ASSERT_TRUE(std::getline(sjis_lines, sjis_line));
        std::vector<char> target(euc_line.size() + 1, 'X');
        std::size_t length = euc_line_to_shift_jis(target.data(), euc_line.data(), euc_line.size());
        EXPECT_EQ(std::string(target.data(), length), sjis_line);
        EXPECT_EQ(target[length], '\0');
    }
}

TEST(EucLineToShiftJis, WorksInPlaceAndCopiesOtherBytes) {
    std::string line = "\xB4\xC1\xFF\xFE\x8E\xCA\x8E\xDF" "a\xA1";
    std::size_t length = euc_line_to_shift_jis(line.data(), line.data(), line.size());
    EXPECT_EQ(std::string(line.data(), length), "漢\xFF\xFE" "パa\xA1");
}

TEST(CopyWidening, Cases) {
    struct Case { std::string source; std::size_t capacity; std::string expected; };
    const Case cases[] = {
        {"abc", 10, "abc"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"ｶﾞｲﾄﾞ", 20, "ガイド"},
        {"ｳﾞﾊﾟﾏﾟ", 20, "ウ゛パマ゜"},
        {"ﾞa", 20, "゛a"},
        {"漢字", 5, "漢字"},
        {"漢字", 4, "漢"},                        // a pair that does not fit is not written
        {"a漢b", 3, "a"},                          // and copying stops there
        {"aｱb", 3, "a"},                           // a widened kana needs two bytes too
        {"\x0E" "16^\x0F" "1", 20, "アガ1"},       // shift-out: 7-bit katakana
        {"\x0E" "1漢1", 20, "ア漢1"},              // a lead byte ends the shift
        {"\x0E" "1 2\x0F", 20, "ア イ"},
        {"ab\x88", 20, "ab"},                      // lead byte without trail byte
    };
    for (const Case& c : cases) {
        std::vector<char> target(c.capacity + 1, 'X');
        std::size_t length = copy_widening(target.data(), c.source.c_str(), c.capacity);
        EXPECT_EQ(std::string(target.data(), length), c.expected) << c.source << " / " << c.capacity;
        EXPECT_EQ(target[length], '\0');
        EXPECT_EQ(target[c.capacity], 'X') << "wrote beyond the capacity";
    }
}

TEST(CopyWidening, ZeroCapacityWritesNothing) {
    char target = 'X';
    EXPECT_EQ(copy_widening(&target, "abc", 0), 0u);
    EXPECT_EQ(target, 'X');
}

TEST(JapaneseTextTest, Cases) {
    struct Case { const char* text; bool japanese; };
    for (Case c : {Case{"", false}, Case{"plain text ~ \\ 0x7F\x7F", false},
                   Case{"\x1B$B0!\x1B(B", false}, Case{"mixed 漢字", true}, Case{"ｱｲｳ", true},
                   Case{"\xA0\xE0", true}, Case{"\x80\xFD\xFE\xFF", false}}) {
        EXPECT_EQ(is_japanese_text(c.text), c.japanese) << c.text;
    }
}

}  // namespace
}  // namespace qavo

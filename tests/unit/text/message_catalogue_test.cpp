/*
 * Exercises the message catalogue, a set of texts looked up by index and language through
 * catalogue_text(). Japanese texts come back as CP932 bytes, so most Japanese expectations are
 * written as u8 literals and compared after cp932_to_utf8(); English texts are ASCII and compared
 * directly. Some tests walk the whole index range, 0 to 162, and others pin single entries by
 * number, so moving an entry to another index fails here. No test leaves state behind for another.
 */
#include "common/text.h"
#include "platform/code_page.h"
#include "text/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qavo {
namespace {

// In C++20 char8_t is a type of its own, and std::string takes it only after this cast. The bytes
// stay UTF-8 whatever charset narrow literals are compiled to.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string japanese_utf8(int index) { return cp932_to_utf8(catalogue_text(index, Language::japanese)); }

// The conversion letters of a template in order ("sds" for "%s..%d..%s"),
// stepping over double-byte characters.
std::string placeholders(const char* text) {
    std::string letters;
    for (const char* p = text; *p != '\0'; ++p) {
        // Both branches step twice, here and in the loop header, to pass two bytes. The check of
        // p[1] keeps a lead byte or "%" at the very end from carrying p past the NUL.
        if (is_lead_byte(*p) && p[1] != '\0') {
            ++p;
        } else if (*p == '%' && p[1] != '\0') {
            // Only the one character after "%" is taken: "1～%d" gives "d", while a width as in
            // "%5d" would show up as "5" and fail the comparison.
            letters += p[1];
            ++p;
        }
    }
    return letters;
}

// Fixes the numbers behind the enumerators, so reordering them fails. The same numbers appear in
// the failure messages below, where 0 means Japanese.
TEST(MessageCatalogue, LanguageValues) {
    EXPECT_EQ(static_cast<int>(Language::japanese), 0);
    EXPECT_EQ(static_cast<int>(Language::english), 1);
}

TEST(MessageCatalogue, EveryIndexButTheUnusedOneHasBothTexts) {
    // The literal 163 makes a change of size a deliberate one: the index lists in the other tests
    // have to be looked over with it.
    ASSERT_EQ(kCatalogueSize, 163);
    for (int index = 0; index < kCatalogueSize; ++index) {
        for (Language language : {Language::japanese, Language::english}) {
            const char* text = catalogue_text(index, language);
            ASSERT_NE(text, nullptr) << index;
            // Entry 130 is a gap that keeps the later entries at their numbers. It gives an empty
            // string, not a null pointer.
            if (index == 130) {
                EXPECT_STREQ(text, "") << static_cast<int>(language);
            } else {
                EXPECT_STRNE(text, "") << index << " / " << static_cast<int>(language);
            }
        }
    }
}

TEST(MessageCatalogue, IndexOutsideTheCatalogueGivesEmptyText) {
    // 163 is the first index past the end, just after the last entry, 162.
    for (int index : {-1, 163, 1000}) {
        EXPECT_STREQ(catalogue_text(index, Language::japanese), "") << index;
        EXPECT_STREQ(catalogue_text(index, Language::english), "") << index;
    }
}

TEST(MessageCatalogue, EnglishBlanksAtTheEndsArePartOfTheText) {
    // The length is a second, separate count of the blanks: "Old Password" has 12 characters and
    // 10 blanks follow, so 22. An editor that trims or realigns the expected text is noticed.
    struct Case { int index; const char* text; std::size_t length; };
    const Case cases[] = {
        {8, "Old Password          ", 22},
        {9, "New Password          ", 22},
        {13, "Settings ", 9},
        {36, "Number of lines of the entry area.  ", 36},
        {37, "Number of the attached files.       ", 36},
        {43, "No markings ", 12},
        {84, "For deleting, mark the checkbox on the right of the names you want to delete, then click "
             "the Update button. ",
         108},
        {118, " Input user name does not exist or password is incorrect.", 57},
        {139, " Up ", 4},
    };
    for (const Case& c : cases) {
        const char* text = catalogue_text(c.index, Language::english);
        EXPECT_STREQ(text, c.text) << c.index;
        EXPECT_EQ(std::strlen(text), c.length) << c.index;
    }
}

TEST(MessageCatalogue, JapaneseTextsAsUtf8) {
    struct Case { int index; std::string utf8; };
    // Entry 10 has full-width brackets around its last character and entry 65 has ASCII ones; the
    // comparison keeps the two forms apart.
    const Case cases[] = {
        {0, utf8(u8"名前")},
        {3, utf8(u8"POP3 ユーザー名")},
        {10, utf8(u8"新パスワード（再）")},
        {24, utf8(u8"認証入力ダイアログの「このパスワードを保存する」のチェックはしないようにしてください。")},
        {39, utf8(u8"する")},
        {53, utf8(u8"しない")},
        {65, utf8(u8"新パスワードと新パスワード(再)には同じものを入力してください")},
        {73, utf8(u8"入力エリアの行数に設定できる値は 1～%d です")},
        {86, utf8(u8"メールの読み書きを終了しました。<b>ブラウザを終了させて下さい。</b>")},
        {110, utf8(u8"%s サーバーが見つかりませんでした。\r\n基本設定の %s サーバー名が正しいか確認してください。")},
        {119, utf8(u8"名前に < > ( ) , @ は使えません")},
        {146, utf8(u8"%s をアドレス帳に追加しました。\r\n(更新ボタンをクリックする必要はありません)")},
        {148, utf8(u8"メール本文の折り返しを有効にする（表示が崩れる場合があります）")},
        {158, utf8(u8"全てチェックする")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(japanese_utf8(c.index), c.utf8) << c.index;
    }
}

TEST(MessageCatalogue, WaveDashIsTheFullWidthTildeByte) {
    // "1～%d": the tilde must be the single CP932 character 0x81 0x60.
    std::string text = catalogue_text(73, Language::japanese);
    // Searches the raw bytes without a conversion, so a converter that maps several characters to
    // one cannot hide a difference.
    EXPECT_NE(text.find("1\x81\x60%d"), std::string::npos);
}

TEST(MessageCatalogue, LineBreaksAreCarriageReturnLineFeed) {
    for (int index : {110, 111, 112, 113, 146}) {
        for (Language language : {Language::japanese, Language::english}) {
            std::string text = catalogue_text(index, language);
            // Each of these texts holds exactly one line break. In the English entry 146 the
            // carriage return is at 37 and the line feed at 38, and the search from 39 on must
            // find nothing.
            std::size_t at = text.find('\n');
            ASSERT_NE(at, std::string::npos) << index;
            EXPECT_GT(at, 0u);
            EXPECT_EQ(text[at - 1], '\r') << index;
            EXPECT_EQ(text.find('\n', at + 1), std::string::npos) << index;
        }
    }
    EXPECT_STREQ(catalogue_text(146, Language::english),
                 "%s has been added to the address book\r\n(clicking on the Update button is not necessary).");
}

TEST(MessageCatalogue, JapaneseTextsSurviveRoundTripThroughUtf8) {
    for (int index = 0; index < kCatalogueSize; ++index) {
        std::string cp932 = catalogue_text(index, Language::japanese);
        std::string back = utf8_to_cp932(cp932_to_utf8(cp932));
        EXPECT_EQ(back, cp932) << index;
        // This also means that no Japanese text may contain an ASCII question mark of its own.
        EXPECT_EQ(cp932_to_utf8(cp932).find('?'), std::string::npos) << index;
    }
}

TEST(MessageCatalogue, EnglishTextsArePlainAscii) {
    for (int index = 0; index < kCatalogueSize; ++index) {
        // ASCII bytes are the same in CP932 and UTF-8, which is why the English texts need no
        // conversion in these tests.
        for (const char* p = catalogue_text(index, Language::english); *p != '\0'; ++p) {
            EXPECT_LT(static_cast<unsigned char>(*p), 0x80u) << index;
        }
    }
}

// A page fills a template with exactly the arguments listed here; every text
// not listed must carry no "%" at all, so that it can be written as it is.
TEST(MessageCatalogue, PlaceholdersOfEveryTemplate) {
    struct Case { int index; const char* japanese; const char* english; };
    const Case templates[] = {
        {26, "s", "s"},    {38, "s", "s"},     {41, "s", "s"},   {44, "s", "s"},   {48, "s", "s"},
        {49, "s", "s"},    {51, "s", "s"},     {56, "d", "d"},   {57, "d", "d"},   {58, "d", "d"},
        {73, "d", "d"},    {74, "d", "d"},     {77, "d", "d"},   {78, "s", "s"},   {91, "d", "d"},
        {109, "s", "s"},   {110, "ss", "ss"},  {112, "ss", "ss"}, {113, "s", "s"}, {117, "s", "s"},
        {121, "s", "s"},   {125, "d", "d"},    {134, "d", "d"},  {146, "s", "s"},  {150, "s", "s"},
        {159, "s", "s"},   {160, "s", "s"},    {161, "s", "s"},  {162, "s", "s"},
        // Used by no page: the two languages put the number at different places.
        {111, "sds", "ssd"},
    };
    // Entries not named in the table stay empty strings here, which is what placeholders() gives
    // for a text without "%". A text that gains a placeholder therefore fails until it is added to
    // the table.
    std::string expected_japanese[kCatalogueSize];
    std::string expected_english[kCatalogueSize];
    for (const Case& c : templates) {
        expected_japanese[c.index] = c.japanese;
        expected_english[c.index] = c.english;
    }
    for (int index = 0; index < kCatalogueSize; ++index) {
        EXPECT_EQ(placeholders(catalogue_text(index, Language::japanese)), expected_japanese[index]) << index;
        EXPECT_EQ(placeholders(catalogue_text(index, Language::english)), expected_english[index]) << index;
    }
}

TEST(MessageCatalogue, SameJapaneseWordForDifferentEnglishRoles) {
    // The Japanese word repeats, but the English texts below differ, so entries with equal
    // Japanese texts cannot be merged into one index.
    for (int index : {39, 42, 45, 52}) {
        EXPECT_EQ(japanese_utf8(index), utf8(u8"する")) << index;
    }
    for (int index : {40, 43, 46, 53}) {
        EXPECT_EQ(japanese_utf8(index), utf8(u8"しない")) << index;
    }
    EXPECT_STREQ(catalogue_text(39, Language::english), "Show");
    EXPECT_STREQ(catalogue_text(42, Language::english), "Mark");
    EXPECT_STREQ(catalogue_text(45, Language::english), "jumps");
    EXPECT_STREQ(catalogue_text(52, Language::english), "Use");
}

}  // namespace
}  // namespace qavo

#include "mime/rfc2231_values.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::from_utf8;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string name_of(const std::string& content_type, const std::string& disposition = "",
                    RawParameterText raw = RawParameterText::guessed, std::size_t capacity = 260) {
    std::string target(capacity, '\x7F');
    attachment_name(content_type, disposition, raw, target.data(), capacity);
    return target.c_str();
}

TEST(ParameterValues, PlainAndQuotedValues) {
    struct Case {
        std::string content_type;
        std::string name;
    };
    const Case cases[] = {
        {"application/pdf; name=\"report.pdf\"", "report.pdf"},
        {"application/pdf; name=report.pdf; x-mac-type=PDF", "report.pdf"},
        {"application/pdf;name=report.pdf", "report.pdf"},
        {"application/pdf; NAME = \"REPORT.PDF\"", "REPORT.PDF"},
        // A quoted value runs to its closing quote, blanks and ";" included.
        {"application/pdf; name=\"minutes; 3 May.pdf\"; x=1", "minutes; 3 May.pdf"},
        {"text/plain; name=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        {"text/plain; name=\"a\\\\b.txt\"", "a\\b.txt"},
        {"text/plain; name=\"..\\..\\win.txt\"", "..\\..\\win.txt"},  // a path as written
        {"text/plain; name=\"unterminated.txt", "unterminated.txt"},
        // "name" is a parameter of its own, not the end of "filename".
        {"text/plain; filename=\"f.txt\"; name=\"n.txt\"", "n.txt"},
        {"text/plain; x-name=\"no.txt\"; name=\"yes.txt\"", "yes.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_of(c.content_type), c.name) << c.content_type;
    }
}

TEST(ParameterValues, Rfc2231ValuesAndContinuations) {
    struct Case {
        std::string content_type;
        std::string name;
    };
    const Case cases[] = {
        {"application/pdf; name*=utf-8''%E5%A0%B1%E5%91%8A.pdf", "報告.pdf"},
        {"application/pdf; name*=UTF-8'ja'%F0%9F%98%80.txt", "\x1B#1F600;.txt"},
        {"application/pdf; name*=\"utf-8''%E5%A0%B1.pdf\"", "報.pdf"},  // quoted, though it need not be
        // Sections in any order, extended and plain ones mixed, a character
        // split between two sections.
        {"application/pdf; name*0*=utf-8''%E5%A0; name*1*=%B1%E5%91%8A; name*2=.pdf", "報告.pdf"},
        {"application/pdf; name*2=.pdf; name*1*=%B1%E5%91%8A; name*0*=utf-8''%E5%A0", "報告.pdf"},
        {"text/plain; name*0=\"long \"; name*1=\"name.txt\"", "long name.txt"},
        // A missing section ends the value.
        {"text/plain; name*0=a; name*2=c", "a"},
        // The RFC 2231 forms come before the plain one.
        {"text/plain; name=\"fallback.txt\"; name*=utf-8''real.txt", "real.txt"},
        {"text/plain; name*=utf-8''one.txt; name*0=two.txt", "two.txt"},
        // Other charsets, no charset (guessed), broken percent signs.
        {"text/plain; name*=iso-8859-1''caf%E9.txt", "caf\x1B#E9;.txt"},
        {"text/plain; name*=iso-2022-jp''%1B%24BF%7CK%5C%1B%28B.txt", "日本.txt"},
        {"text/plain; name*=shift_jis''%95%5C.xls", "表.xls"},
        {"text/plain; name*=''%E6%97%A5.txt", "日.txt"},
        {"text/plain; name*=utf-8''100%25%2", "100%%2"},
        {"text/plain; name*=x-no-such''%E6%97%A5", "日"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_of(c.content_type), c.name) << c.content_type;
    }
}

TEST(ParameterValues, EncodedWordsAndRawBytes) {
    struct Case {
        std::string content_type;
        std::string name;
    };
    const Case cases[] = {
        {"application/pdf; name=\"=?UTF-8?B?5aCx5ZGKLnBkZg==?=\"", "報告.pdf"},
        {"application/pdf; name==?UTF-8?B?5aCx5ZGKLnBkZg==?=", "報告.pdf"},
        {"text/plain; name=\"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=.txt\"", "日本語.txt"},
        {"text/plain; name=\"=?utf-8?B?5aCx?= =?utf-8?B?5ZGK?=.txt\"", "報告.txt"},
        {"text/plain; name=\"=?GB2312?B?" + std::string("1tDOxA==") + "?=\"", "中文"},
        // Raw ISO-2022-JP: its 7-bit bytes hold a quote (ア is 0x25 0x22).
        {"text/plain; name=\"\x1B$B%\"\x1B(B.txt\"", "ア.txt"},
        // Raw Shift_JIS whose trail byte is "\".
        {"text/plain; name=\"\x95\x5C.xls\"", "表.xls"},
        {"text/plain; name=\"" + utf8(u8"報告😀.pdf") + "\"", "報告\x1B#1F600;.pdf"},
        {"text/plain; name=\"" + from_utf8(u8"会議資料.doc", "EUC-JP") + "\"", "会議資料.doc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_of(c.content_type), c.name) << c.content_type;
    }
}

TEST(ParameterValues, RawShiftJisFromKnownSenders) {
    // Two half-width katakana look like one EUC-JP character to the guess;
    // a sender known to write Shift_JIS is taken at its word.
    std::string content_type = "text/plain; name=\"\xB1\xB2.txt\"";
    EXPECT_EQ(name_of(content_type, "", RawParameterText::shift_jis), "アイ.txt");
    EXPECT_NE(name_of(content_type, "", RawParameterText::guessed), "アイ.txt");
    // Known senders' raw bytes are never read as UTF-8 either: the UTF-8 of
    // 報 (E5 A0 B1) is the Shift_JIS pair E5 A0 and a half-width ｱ.
    std::string utf8_looking = "text/plain; name=\"" + utf8(u8"報") + "\"";
    EXPECT_EQ(name_of(utf8_looking, "", RawParameterText::shift_jis), "\xE5\xA0" "ア");
    EXPECT_EQ(name_of(utf8_looking, "", RawParameterText::guessed), "報");
}

TEST(ParameterValues, NamesFromTheDisposition) {
    EXPECT_EQ(name_of("image/jpeg", "attachment; filename*=utf-8''%E5%86%99%E7%9C%9F.jpg"), "写真.jpg");
    EXPECT_EQ(name_of("image/jpeg", "inline; filename=\"photo.jpg\""), "photo.jpg");
    EXPECT_EQ(name_of("image/jpeg; name=\"ct.jpg\"", "inline; filename=\"cd.jpg\""), "ct.jpg");
    EXPECT_EQ(name_of("image/jpeg; name=\"\"", "inline; filename=\"cd.jpg\""), "cd.jpg");
    // Some programs put "filename" into the Content-Type.
    EXPECT_EQ(name_of("application/octet-stream; filename=\"x.bin\""), "x.bin");
    EXPECT_EQ(name_of("application/octet-stream; filename=\"x.bin\"", "attachment; filename=\"y.bin\""), "y.bin");
    // Nothing names the part.
    char target[16] = "old";
    EXPECT_FALSE(attachment_name("application/octet-stream", "attachment", RawParameterText::guessed, target,
                                 sizeof target));
    EXPECT_STREQ(target, "");
}

TEST(ParameterValues, NamesAreWidenedAndCutOnACharacter) {
    EXPECT_EQ(name_of("text/plain; name*=utf-8''" + std::string("%EF%BD%B6%EF%BE%9E.txt")), "ガ.txt");
    std::string emoji = "text/plain; name*=utf-8''a%F0%9F%98%80b";
    EXPECT_EQ(name_of(emoji, "", RawParameterText::guessed, 9), "a");
    EXPECT_EQ(name_of(emoji, "", RawParameterText::guessed, 10), "a\x1B#1F600;");
    EXPECT_EQ(name_of("text/plain; name=\"日本語\"", "", RawParameterText::shift_jis, 6), "日本");
    // A percent-encoded NUL cannot end the name early.
    EXPECT_EQ(name_of("text/plain; name*=utf-8''a%00b"), "ab");
}

TEST(ParameterValues, AnyParameterByName) {
    char target[64];
    EXPECT_TRUE(find_parameter_value("text/html; charset=\"UTF-8\"", "charset", RawParameterText::guessed, target,
                                     sizeof target));
    EXPECT_STREQ(target, "UTF-8");
    EXPECT_TRUE(find_parameter_value("multipart/mixed; boundary=\"=_a b\"", "boundary", RawParameterText::guessed,
                                     target, sizeof target));
    EXPECT_STREQ(target, "=_a b");
    EXPECT_FALSE(find_parameter_value("text/plain", "charset", RawParameterText::guessed, target, sizeof target));
    EXPECT_STREQ(target, "");
    EXPECT_FALSE(find_parameter_value("text/plain; charset", "charset", RawParameterText::guessed, target,
                                      sizeof target));
}

}  // namespace
}  // namespace qavo

/*
 * Checks how the text of one mail part is brought to Shift_JIS, by a declared charset or by a
 * guess. A part starts with begin(), takes its text through convert() in pieces of any size and
 * ends with finish(), which gives out what a cut character left behind; html_to_shift_jis() takes
 * a whole HTML text in one call. Characters Shift_JIS lacks become marks such as "\x1B#E9;" in
 * plain text and references such as "&#233;" in HTML. Narrow literals with Japanese characters
 * must be compiled as CP932, or the expected values are wrong.
 */
#include "text/part_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::from_utf8;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Every piece of `text` cut at `cut` through one part's conversion.
std::string through(PartCharset& part, const std::string& text, std::size_t cut) {
    std::string out(part.convert(text.substr(0, cut)));
    out += part.convert(text.substr(cut));
    out += part.finish();
    return out;
}

TEST(PartCharset, DeclaredCharsets) {
    struct Case {
        const char* charset;
        bool transfer_encoded;
        std::string text;
        std::string expected;
        PartCharset::Decoding decoding;
    };
    // The second field matters for EUC-JP alone in this table: the same charset gives euc_jp_lines
    // with unchanged bytes when false, and converted text when true.
    const Case cases[] = {
        {"UTF-8", false, utf8(u8"日本 😀\r\n"), "日本 \x1B#1F600;\r\n", PartCharset::Decoding::as_set},
        {"iso-8859-1", false, "caf\xE9\r\n", "caf\x1B#E9;\r\n", PartCharset::Decoding::as_set},
        {"gb2312", true, from_utf8(u8"中文简体", "GB2312"), "中文\x1B#7B80;体", PartCharset::Decoding::as_set},
        // The system's own charsets go on as they are.
        {"ISO-2022-JP", false, "\x1B$BF|\x1B(B", "\x1B$BF|\x1B(B", PartCharset::Decoding::as_set},
        {"Shift_JIS", false, "\x93\xFA", "\x93\xFA", PartCharset::Decoding::as_set},
        {"us-ascii", false, "\xE9", "\xE9", PartCharset::Decoding::as_set},
        // EUC-JP lines are the body decoder's; after base64 it is converted here.
        {"euc-jp", false, "\xC6\xFC", "\xC6\xFC", PartCharset::Decoding::euc_jp_lines},
        {"euc-jp", true, "\xC6\xFC\xCB\xDC", "日本", PartCharset::Decoding::as_set},
    };
    for (const Case& c : cases) {
        PartCharset part;
        EXPECT_EQ(part.begin(c.charset, c.transfer_encoded), c.decoding) << c.charset;
        EXPECT_EQ(part.declared(), c.charset);
        // Halving the text cuts inside a character in some rows: the two bytes of "\x93\xFA"
        // arrive one by one and must still come out unchanged.
        EXPECT_EQ(through(part, c.text, c.text.size() / 2), c.expected) << c.charset;
    }
}

TEST(PartCharset, UnlabelledTextIsGuessedOnceForThePart) {
    // ASCII says nothing; the first line with 8-bit bytes decides.
    PartCharset part;
    // The object is reused for several parts here; begin() drops the guess made for the part
    // before.
    part.begin("", false);
    EXPECT_TRUE(part.converts());
    EXPECT_EQ(part.convert("plain\r\n"), "plain\r\n");
    EXPECT_EQ(part.convert(utf8(u8"日本\r\n")), "日本\r\n");
    EXPECT_EQ(part.convert("\xC3\xA9\r\n"), "\x1B#E9;\r\n");  // alone it would not tell, but the part is UTF-8
    // Shift_JIS decides for itself and stays.
    part.begin("", false);
    EXPECT_EQ(part.convert("\x93\xFA\r\n"), "\x93\xFA\r\n");
    // These UTF-8 bytes pass unchanged because the line before settled the part as Shift_JIS. From
    // then on converts() is false.
    EXPECT_EQ(part.convert(utf8(u8"日\r\n")), utf8(u8"日\r\n"));
    EXPECT_FALSE(part.converts());
    // EUC-JP.
    part.reset();
    EXPECT_EQ(part.convert("\xC6\xFC\xCB\xDC\r\n"), "日本\r\n");
    // A charset iconv does not know counts as none.
    part.begin("x-no-such-charset", false);
    // The unknown name is still reported as declared; only the choice of conversion ignores it.
    EXPECT_EQ(part.declared(), "x-no-such-charset");
    EXPECT_EQ(part.convert(utf8(u8"日本")), "日本");
}

TEST(PartCharset, PiecesCutCharactersAnywhere) {
    const std::string text = utf8(u8"a😀日本語é\r\n");
    // The text has 18 bytes, so there are 19 cuts; the first and the last leave one piece empty.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        PartCharset part;
        part.begin("utf-8", true);
        EXPECT_EQ(through(part, text, cut), "a\x1B#1F600;日本語\x1B#E9;\r\n") << cut;
    }
    // A character the end of the part cuts is U+FFFD.
    PartCharset part;
    part.begin("utf-8", true);
    // 0xE6 0x97 are the first two of three bytes, held back until more text or the end comes.
    // finish() turns them into one mark and forgets them, so a second call gives nothing.
    EXPECT_EQ(part.convert("ab\xE6\x97"), "ab");
    EXPECT_EQ(part.finish(), "\x1B#FFFD;");
    EXPECT_EQ(part.finish(), "");
}

TEST(PartCharset, HtmlPartsByContentTypeMetaOrGuess) {
    struct Case {
        const char* declared;
        std::string html;
        std::string expected;
    };
    // A declared charset is used first, then the meta tag, then the guess. The meta tag itself is
    // copied unchanged, so it still names the old charset after the conversion.
    const Case cases[] = {
        {"utf-8", utf8(u8"<p>日本 😀 &amp;</p>"), "<p>日本 &#128512; &amp;</p>"},
        {"", utf8(u8"<meta charset=\"utf-8\"><p>é</p>"), "<meta charset=\"utf-8\"><p>&#233;</p>"},
        {"", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">\xD6\xD0",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">中"},
        {"", utf8(u8"<p>日本</p>"), "<p>日本</p>"},  // no label, no meta: the guess
        {"iso-2022-jp", "<p>\x1B$BF|\x1B(B</p>", "<p>日</p>"},
        {"euc-jp", "<p>\xC6\xFC</p>", "<p>日</p>"},
        {"Shift_JIS", "<p>\x93\xFA</p>", "<p>日</p>"},
        {"", "<p>\x1B$BF|\x1B(B</p>", "<p>日</p>"},
    };
    for (const Case& c : cases) {
        PartCharset part;
        part.begin(c.declared, true);
        EXPECT_EQ(part.html_to_shift_jis(c.html), c.expected) << c.html;
    }
}

TEST(PartCharset, CharsetsDeclaredInMetaTags) {
    EXPECT_EQ(declared_html_charset("<meta charset=utf-8>"), "utf-8");
    EXPECT_EQ(declared_html_charset("<html><META charset = 'Big5' />"), "Big5");
    // A meta tag without a charset is passed over and the search goes on to the next one.
    EXPECT_EQ(declared_html_charset("<meta name=x><meta content=\"text/html;charset=koi8-r\">"), "koi8-r");
    EXPECT_EQ(declared_html_charset("<p>charset=utf-8</p>"), "");
    EXPECT_EQ(declared_html_charset("<meta content=\"text/html\">"), "");
    EXPECT_EQ(declared_html_charset(std::string(5000, ' ') + "<meta charset=utf-8>"), "");  // too late
}

}  // namespace
}  // namespace qavo

#include "text/foreign_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "common/character_mark.h"
#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::from_utf8;

std::string mark(char32_t c) {
    char out[kMaxCharacterMark];
    return std::string(out, write_character_mark(c, out));
}

// The whole text through one converter, in one piece.
std::string convert(const char* charset, const std::string& bytes) {
    ForeignTextConverter converter;
    EXPECT_TRUE(converter.open(charset)) << charset;
    StringSink sink;
    converter.convert(bytes, sink);
    converter.finish(sink);
    return sink.text;
}

TEST(CharsetFamily, SortsTheNamesMailUses) {
    struct Case {
        const char* name;
        CharsetFamily family;
    };
    const Case cases[] = {
        {"", CharsetFamily::unlabelled},
        {"unknown-8bit", CharsetFamily::unlabelled},
        {"X-UNKNOWN", CharsetFamily::unlabelled},
        {"utf-8 with blanks", CharsetFamily::unlabelled},  // no plain name
        {"utf-8//IGNORE", CharsetFamily::unlabelled},      // no options for iconv from mail
        {"us-ascii", CharsetFamily::us_ascii},
        {"\"US-ASCII\"", CharsetFamily::us_ascii},
        {"ISO-2022-JP", CharsetFamily::iso_2022_jp},
        {"iso-2022-jp*ja", CharsetFamily::iso_2022_jp},
        {"Shift_JIS", CharsetFamily::shift_jis},
        {"x-sjis", CharsetFamily::shift_jis},
        {"Windows-31J", CharsetFamily::shift_jis},
        {"CP932", CharsetFamily::shift_jis},
        {"EUC-JP", CharsetFamily::euc_jp},
        {"euc-jp*ja", CharsetFamily::euc_jp},
        {"UTF-8", CharsetFamily::foreign},
        {" utf-8 ", CharsetFamily::foreign},
        {"iso-2022-jp-2", CharsetFamily::foreign},  // carries more than JIS X 0208
        {"ISO-8859-1", CharsetFamily::foreign},
        {"gb2312", CharsetFamily::foreign},
        {"ks_c_5601-1987", CharsetFamily::foreign},
        {"x-made-up", CharsetFamily::foreign},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charset_family(c.name), c.family) << c.name;
    }
}

TEST(CharsetFamily, ReadsNarrowLabelsAsTheirSuccessors) {
    EXPECT_EQ(iconv_charset_name("gb2312").view(), "GB18030");
    EXPECT_EQ(iconv_charset_name("GBK").view(), "GB18030");
    EXPECT_EQ(iconv_charset_name("big5").view(), "BIG5-HKSCS");
    EXPECT_EQ(iconv_charset_name("EUC-KR").view(), "CP949");
    EXPECT_EQ(iconv_charset_name("ks_c_5601-1987").view(), "CP949");
    EXPECT_EQ(iconv_charset_name("iso-8859-1*en").view(), "CP1252");
    EXPECT_EQ(iconv_charset_name("utf8").view(), "UTF-8");
    EXPECT_EQ(iconv_charset_name("\"koi8-r\"").view(), "koi8-r");
    EXPECT_EQ(iconv_charset_name("a/b").view(), "");
}

TEST(ForeignText, ConvertsTheCommonCharsets) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", from_utf8(u8"日本語のメール", "UTF-8"), "日本語のメール"},
        {"UTF-8", from_utf8(u8"ｶﾀｶﾅ", "UTF-8"), "\xB6\xC0\xB6\xC5"},  // half-width, widened on display
        {"UTF-8", from_utf8(u8"会議😀です", "UTF-8"), "会議" + mark(0x1F600) + "です"},
        // WAVE DASH is no CP932 character (its look-alike reads back as the
        // full-width tilde); the full-width tilde is.
        {"UTF-8", from_utf8(u8"café 〜～", "UTF-8"), "caf" + mark(0xE9) + " " + mark(0x301C) + "～"},
        {"utf8", from_utf8(u8"¥100", "UTF-8"), mark(0xA5) + "100"},
        // ISO-8859-1 is read as Windows-1252, as senders write it.
        {"ISO-8859-1", from_utf8(u8"Grüße €5", "CP1252"), "Gr" + mark(0xFC) + mark(0xDF) + "e " + mark(0x20AC) + "5"},
        {"windows-1252", "\x93q\x94 \x80", "“q” " + mark(0x20AC)},
        {"KOI8-R", from_utf8(u8"Привет", "KOI8-R"), "Привет"},  // CP932 has Cyrillic
        {"windows-1251", from_utf8(u8"Да", "CP1251"), "Да"},
        {"GB2312", from_utf8(u8"中文简体", "GB2312"), "中文" + mark(0x7B80) + "体"},
        {"GB18030", from_utf8(u8"中😀", "GB18030"), "中" + mark(0x1F600)},
        {"Big5", from_utf8(u8"繁體妳們", "BIG5"), "繁體" + mark(0x59B3) + "們"},
        {"EUC-KR", from_utf8(u8"한국 Seoul", "EUC-KR"), mark(0xD55C) + mark(0xAD6D) + " Seoul"},
        {"ks_c_5601-1987", from_utf8(u8"한", "CP949"), mark(0xD55C)},
        {"ISO-2022-KR", from_utf8(u8"한국", "ISO-2022-KR"), mark(0xD55C) + mark(0xAD6D)},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.charset;
        EXPECT_EQ(convert(c.charset, c.bytes), c.expected) << c.charset;
    }
}

TEST(ForeignText, BrokenInputAndBytesThatMustNotPass) {
    // Bytes that form no character become U+FFFD; the text goes on.
    EXPECT_EQ(convert("UTF-8", "a\xFF" "b"), "a" + mark(0xFFFD) + "b");
    EXPECT_EQ(convert("UTF-8", "a\xC0\xAF" "b"), "a" + mark(0xFFFD) + mark(0xFFFD) + "b");  // overlong "/"
    EXPECT_EQ(convert("UTF-8", "a\xED\xA0\x80"), "a" + mark(0xFFFD) + mark(0xFFFD) + mark(0xFFFD));
    // A character cut by the end of the text.
    EXPECT_EQ(convert("UTF-8", "ab\xE6\x97"), "ab" + mark(0xFFFD));
    // No escape sequence, shift byte, NUL or byte order mark gets through:
    // they would change how the rest of the text is read.
    EXPECT_EQ(convert("UTF-8", std::string("\xEF\xBB\xBF" "a\x1B$Bb\x0E" "c\x0F" "d\0e", 14)), "a$Bbcde");
    // A mark made of the mail's own bytes stays plain text.
    EXPECT_EQ(convert("UTF-8", "\x1B#1F600;"), "#1F600;");
}

TEST(ForeignText, ConvertersThatStepPastAnInvalidSequenceLoseNoByte) {
    // glibc's CP949 steps past an unassigned pair (A2 E8) before it reports
    // it, where other converters stop on the bad byte: either way the pair
    // gives one U+FFFD and the bytes around it stay.
    const std::string bad = mark(0xFFFD);
    struct Case { const char* charset; std::string bytes; std::string expected; };
    const Case cases[] = {
        {"ks_c_5601-1987", "A\xA2\xE8", "A" + bad},
        {"ks_c_5601-1987", "A\xA2\xE8" "B", "A" + bad + "B"},
        {"ks_c_5601-1987", "\xA2\xE8" "BC", bad + "BC"},
        {"ks_c_5601-1987", "\xA2\xE8\xA2\xE8", bad + bad},
        {"ks_c_5601-1987", "A\xFF" "B", "A" + bad + "B"},
        {"ks_c_5601-1987", from_utf8(u8"한", "CP949") + "\xA2\xE8" + from_utf8(u8"국", "CP949"),
         mark(0xD55C) + bad + mark(0xAD6D)},
        {"UTF-8", "a\xFF" "b", "a" + bad + "b"},
        {"GB2312", "A\x81\x20" "B", "A" + bad + " B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.charset, c.bytes), c.expected) << c.charset << " " << c.bytes;
        // The same through every cut into two pieces.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            ForeignTextConverter converter;
            ASSERT_TRUE(converter.open(c.charset));
            StringSink sink;
            converter.convert(c.bytes.substr(0, cut), sink);
            converter.convert(c.bytes.substr(cut), sink);
            converter.finish(sink);
            EXPECT_EQ(sink.text, c.expected) << c.charset << " cut at " << cut;
        }
    }
    char target[64];
    ASSERT_TRUE(convert_foreign_text("ks_c_5601-1987", "A\xA2\xE8", target, sizeof target).has_value());
    EXPECT_EQ(std::string(target), "A" + bad);
}

TEST(ForeignText, UnknownCharsetsDoNotOpen) {
    ForeignTextConverter converter;
    EXPECT_FALSE(converter.open("x-no-such-charset"));
    EXPECT_FALSE(converter.is_open());
    EXPECT_FALSE(converter.open("utf-8//TRANSLIT"));
    StringSink sink;
    converter.convert("abc", sink);
    EXPECT_EQ(sink.text, "");
    char target[8] = "keep";
    EXPECT_FALSE(convert_foreign_text("x-no-such-charset", "abc", target, sizeof target).has_value());
    EXPECT_STREQ(target, "keep");
}

TEST(ForeignText, CharactersSplitBetweenPiecesAreKept) {
    // Every cut of a text with two-, three- and four-byte characters, in
    // UTF-8 and in GB18030 (whose four-byte characters start like two-byte
    // ones).
    for (const char* charset : {"UTF-8", "GB18030", "Big5", "EUC-KR"}) {
        std::string bytes = from_utf8(u8"aé日本語😀z", charset);
        if (std::string(charset) == "Big5" || std::string(charset) == "EUC-KR") {
            bytes = from_utf8(u8"a日本z", charset);
        }
        ASSERT_FALSE(bytes.empty()) << charset;
        std::string whole = convert(charset, bytes);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            ForeignTextConverter converter;
            ASSERT_TRUE(converter.open(charset));
            StringSink sink;
            converter.convert(bytes.substr(0, cut), sink);
            converter.convert(bytes.substr(cut), sink);
            converter.finish(sink);
            EXPECT_EQ(sink.text, whole) << charset << " cut at " << cut;
        }
        // Byte by byte.
        ForeignTextConverter converter;
        ASSERT_TRUE(converter.open(charset));
        StringSink sink;
        for (char c : bytes) {
            converter.convert(&c, 1, sink);
        }
        converter.finish(sink);
        EXPECT_EQ(sink.text, whole) << charset;
    }
}

TEST(ForeignText, StatefulCharsetsKeepTheirStateBetweenPieces) {
    // ISO-2022-KR shifts out once per line; UTF-7 runs base64 over a piece end.
    std::string kr = from_utf8(u8"한국어", "ISO-2022-KR");
    ASSERT_FALSE(kr.empty());
    std::string expected = mark(0xD55C) + mark(0xAD6D) + mark(0xC5B4);
    for (const char* charset : {"ISO-2022-KR", "UTF-7"}) {
        std::string bytes = std::string(charset) == "UTF-7" ? from_utf8(u8"한국어", "UTF-7") : kr;
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            ForeignTextConverter converter;
            ASSERT_TRUE(converter.open(charset));
            StringSink sink;
            converter.convert(bytes.substr(0, cut), sink);
            converter.convert(bytes.substr(cut), sink);
            converter.finish(sink);
            EXPECT_EQ(sink.text, expected) << charset << " cut at " << cut;
        }
    }
}

TEST(ForeignText, AConverterServesOneTextAfterAnother) {
    ForeignTextConverter converter;
    ASSERT_TRUE(converter.open("UTF-8"));
    StringSink sink;
    converter.convert("a\xE6\x97", sink);
    converter.finish(sink);  // the cut character ends as U+FFFD
    converter.convert(from_utf8(u8"日", "UTF-8"), sink);
    converter.finish(sink);
    EXPECT_EQ(sink.text, "a" + mark(0xFFFD) + "日");
    // Opening again starts afresh.
    ASSERT_TRUE(converter.open("ISO-8859-1"));
    sink.text.clear();
    converter.convert("\xE9", sink);
    EXPECT_EQ(sink.text, mark(0xE9));
}

TEST(ForeignText, BoundedTargetsKeepWholeCharacters) {
    std::string bytes = from_utf8(u8"ab日😀c", "UTF-8");
    struct Case {
        std::size_t capacity;
        std::string expected;
    };
    const Case cases[] = {
        {1, ""},
        {3, "ab"},
        {4, "ab"},  // 日 needs two bytes and the NUL
        {5, "ab日"},
        {12, "ab日"},  // the mark needs eight
        {13, "ab日" + mark(0x1F600)},
        {14, "ab日" + mark(0x1F600) + "c"},
    };
    for (const Case& c : cases) {
        std::string target(c.capacity, '\x7F');
        auto n = convert_foreign_text("UTF-8", bytes, target.data(), c.capacity);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(target.substr(0, *n), c.expected) << c.capacity;
        EXPECT_EQ(target[*n], '\0');
    }
}

}  // namespace
}  // namespace qavo

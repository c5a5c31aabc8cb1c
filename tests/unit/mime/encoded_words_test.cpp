#include "mime/encoded_words.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

// ISO-2022-JP texts and their base64 forms.
const std::string kNihongo = "\x1B$BF|K\\8l\x1B(B";  // 日本語
const char kNihongoB64[] = "GyRCRnxLXDhsGyhC";
const std::string kYosan = "\x1B$BM=;;\x1B(B";       // 予算
const char kYosanB64[] = "GyRCTT07OxsoQg==";
const std::string kKaigi = "\x1B$B2q5D\x1B(B";       // 会議
const char kKaigiB64[] = "GyRCMnE1RBsoQg==";

std::string word(const char* charset, const char* encoding, const char* text) {
    return std::string("=?") + charset + "?" + encoding + "?" + text + "?=";
}

std::string decode(const std::string& text, std::size_t capacity = 4096) {
    std::string target(capacity, '\x7F');
    std::size_t n = decode_encoded_words(text, target.data(), capacity);
    EXPECT_EQ(target[n], '\0');
    return target.substr(0, n);
}

TEST(EncodedWord, ReadsCharsetEncodingAndText) {
    struct Case {
        std::string text;
        std::size_t at;
        bool found;
        std::string charset;
        WordEncoding encoding;
        std::string encoded;
        std::size_t end;
    };
    const Case cases[] = {
        {"=?ISO-2022-JP?B?GyRC?=", 0, true, "ISO-2022-JP", WordEncoding::base64, "GyRC", 22},
        {"x =?utf-8?q?a_b?= y", 2, true, "utf-8", WordEncoding::q, "a_b", 17},
        {"=?x?b?YQ==?=", 0, true, "x", WordEncoding::base64, "YQ==", 12},
        // No encoding letter: base64 from that byte on.
        {"=?ISO-2022-JP?GyRC?=", 0, true, "ISO-2022-JP", WordEncoding::base64, "GyRC", 20},
        {"=?x?Z?abc?=", 0, true, "x", WordEncoding::base64, "Z?abc", 11},
        // Not (or not complete) words.
        {"=?ISO-2022-JP?B?GyRC", 0, false, "", WordEncoding::base64, "", 0},
        {"=?ISO-2022-JP", 0, false, "", WordEncoding::base64, "", 0},
        {"= ?x?B?YQ==?=", 0, false, "", WordEncoding::base64, "", 0},
        {"ab", 0, false, "", WordEncoding::base64, "", 0},
    };
    for (const Case& c : cases) {
        EncodedWord w;
        ASSERT_EQ(read_encoded_word(c.text, c.at, w), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(w.begin, c.at);
            EXPECT_EQ(w.end, c.end) << c.text;
            EXPECT_EQ(w.charset, c.charset);
            EXPECT_EQ(w.encoding, c.encoding) << c.text;
            EXPECT_EQ(w.encoded, c.encoded) << c.text;
        }
    }
}

TEST(EncodedWord, CharsetKinds) {
    EXPECT_EQ(word_charset_of("EUC-JP"), WordCharset::euc_jp);
    EXPECT_EQ(word_charset_of("euc-jp*ja"), WordCharset::euc_jp);
    EXPECT_EQ(word_charset_of("x-euc-jp"), WordCharset::as_is);
    EXPECT_EQ(word_charset_of("ISO-2022-JP"), WordCharset::as_is);
    EXPECT_EQ(word_charset_of("euc"), WordCharset::as_is);
}

TEST(EncodedWord, DecodesBase64AndQBytes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {word("ISO-2022-JP", "B", kNihongoB64), kNihongo},
        {word("us-ascii", "Q", "a_b"), "a b"},                // "_" is a blank
        {word("us-ascii", "Q", "a=5Fb"), "a_b"},              // an encoded "_" is not
        {word("ISO-8859-1", "q", "caf=E9_au_lait"), "caf\xE9 au lait"},
        {word("ISO-2022-JP", "Q", "=1B$BF|K\\8l=1B(B"), kNihongo},
        {word("us-ascii", "Q", ""), ""},
        {word("us-ascii", "B", ""), ""},
    };
    for (const Case& c : cases) {
        EncodedWord w;
        ASSERT_TRUE(read_encoded_word(c.text, 0, w)) << c.text;
        char bytes[64];
        std::size_t n = decode_word_bytes(w, bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, n), c.bytes) << c.text;
    }
    EncodedWord w;
    std::string text = word("x", "B", kNihongoB64);
    ASSERT_TRUE(read_encoded_word(text, 0, w));
    char small[5];
    EXPECT_EQ(decode_word_bytes(w, small, sizeof small), 5u);
    EXPECT_EQ(std::string(small, 5), kNihongo.substr(0, 5));
}

TEST(EucJpWord, BecomesIso2022Jp) {
    struct Case {
        std::string euc;
        std::string jis;
    };
    const Case cases[] = {
        {"\xC6\xFC\xCB\xDC\xB8\xEC", kNihongo},
        {"A\xC6\xFC\xCB\xDC" "b", "A\x1B$BF|K\\\x1B(Bb"},
        {"abc", "abc"},
        // Half-width katakana (0x8E) widened, the voiced mark joined: ガア.
        {"\x8E\xB6\x8E\xDE\x8E\xB1", "\x1B$B%,%\"\x1B(B"},
        // A voiced mark that joins nothing stays a character: ア and ゛.
        {"\x8E\xB1\x8E\xDE", "\x1B$B%\"!+\x1B(B"},
        // JIS X 0212 has no JIS X 0208 code: a full-width space.
        {"\x8F\xB0\xA1" "x", "\x1B$B!!\x1B(Bx"},
        // Stray bytes form no character.
        {"a\xC6" "b", "ab"},
        {"a\x80\xC6", "a"},
    };
    for (const Case& c : cases) {
        char target[64];
        std::size_t n = euc_jp_to_iso_2022_jp(c.euc.data(), c.euc.size(), target, sizeof target);
        EXPECT_EQ(std::string(target, n), c.jis);
    }
    // Bounded: only whole characters, and the stretch is closed.
    const std::string euc = "\xC6\xFC\xCB\xDC\xB8\xEC";
    char target[10];
    std::size_t n = euc_jp_to_iso_2022_jp(euc.data(), euc.size(), target, sizeof target);
    EXPECT_EQ(std::string(target, n), "\x1B$BF|K\\\x1B(B");
}

TEST(EncodedWords, DecodeWithinText) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {word("ISO-2022-JP", "B", kNihongoB64), kNihongo},
        {word("iso-2022-jp", "b", kNihongoB64), kNihongo},
        {"Re: " + word("ISO-2022-JP", "B", kNihongoB64) + " x", "Re: " + kNihongo + " x"},
        // White space between two adjacent words goes, anywhere else it stays.
        {word("ISO-2022-JP", "B", kYosanB64) + " " + word("ISO-2022-JP", "B", kKaigiB64),
         kYosan + kKaigi},
        {word("ISO-2022-JP", "B", kYosanB64) + " \t  " + word("ISO-2022-JP", "B", kKaigiB64),
         kYosan + kKaigi},
        {word("ISO-2022-JP", "B", kYosanB64) + word("ISO-2022-JP", "B", kKaigiB64),
         kYosan + kKaigi},
        {word("ISO-2022-JP", "B", kYosanB64) + " review", kYosan + " review"},
        {"budget " + word("ISO-2022-JP", "B", kYosanB64), "budget " + kYosan},
        {word("ISO-2022-JP", "B", kYosanB64) + " a " + word("ISO-2022-JP", "B", kKaigiB64),
         kYosan + " a " + kKaigi},
        // EUC-JP words become ISO-2022-JP, by their named encoding.
        {word("EUC-JP", "B", "xvzL3Ljs"), kNihongo},
        {word("euc-jp", "B", "Qcb8y9xi"), "A\x1B$BF|K\\\x1B(Bb"},
        {word("EUC-JP", "Q", "=C6=FC=CB=DC=B8=EC"), kNihongo},
        // Shift_JIS keeps its bytes; other charsets become Shift_JIS, a
        // character it cannot hold a character mark.
        {word("Shift_JIS", "B", "ir+Omg=="), "\x8A\xBF\x8E\x9A"},
        {word("ISO-8859-1", "Q", "caf=E9_au_lait"), "caf\x1B#E9; au lait"},
        // Text that only looks like the start of a word stays.
        {"price =?x", "price =?x"},
        {"a =?iso-2022-jp?B?GyRC", "a =?iso-2022-jp?B?GyRC"},
        {"what?= ok", "what?= ok"},
        {"1+1=?", "1+1=?"},
        // "=?" inside a two-byte stretch is a character, not a word.
        {"\x1B$B=?x?B?YQ==?=\x1B(B", "\x1B$B=?x?B?YQ==?=\x1B(B"},
        // A raw stretch left open is closed at the end.
        {"a \x1B$BF|", "a \x1B$BF|\x1B(B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.text), c.expected) << c.text;
    }
}

std::string b64(const std::string& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    out.resize(base64_encode(out.data(), bytes.data(), bytes.size()));
    return out;
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(EncodedWords, ForeignCharsetsBecomeShiftJis) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {word("UTF-8", "B", b64(utf8(u8"会議のお知らせ")).c_str()), "会議のお知らせ"},
        {word("utf-8", "Q", "=E4=BC=9A=E8=AD=B0_=F0=9F=98=80"), "会議 \x1B#1F600;"},
        {"Re: " + word("UTF-8", "B", b64(utf8(u8"😀")).c_str()) + " ok", "Re: \x1B#1F600; ok"},
        {word("GB2312", "B", b64(testing::from_utf8(u8"中文简体", "GB2312")).c_str()), "中文\x1B#7B80;体"},
        {word("Big5", "B", b64(testing::from_utf8(u8"繁體", "BIG5")).c_str()), "繁體"},
        {word("EUC-KR", "B", b64(testing::from_utf8(u8"한국", "EUC-KR")).c_str()), "\x1B#D55C;\x1B#AD6D;"},
        {word("KOI8-R", "B", b64(testing::from_utf8(u8"Привет", "KOI8-R")).c_str()), "Привет"},
        // A charset iconv does not know, or one that names none, is guessed.
        {word("x-no-such", "B", b64(utf8(u8"日本")).c_str()), "日本"},
        {word("unknown-8bit", "B", b64(utf8(u8"日本")).c_str()), "日本"},
        {word("x-no-such", "B", "ir+Omg=="), "\x8A\xBF\x8E\x9A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.text), c.expected) << c.text;
    }
}

TEST(EncodedWords, AdjacentWordsInOneCharsetAreJoinedBeforeConversion) {
    // Programs split UTF-8 text between words anywhere, even inside a
    // character: here 日 (E6 97 A5) and the emoji (F0 9F 98 80) are cut.
    const std::string bytes = utf8(u8"日本😀語");
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        std::string first = word("UTF-8", "B", b64(bytes.substr(0, cut)).c_str());
        std::string second = word("utf-8*ja", "B", b64(bytes.substr(cut)).c_str());
        EXPECT_EQ(decode(first + "\r\n " + second), "日本\x1B#1F600;語") << cut;
        EXPECT_EQ(decode("[" + first + second + "]"), "[日本\x1B#1F600;語]") << cut;
    }
    // Three words, Q and B mixed.
    EXPECT_EQ(decode(word("UTF-8", "Q", "=E6=97") + " " + word("UTF-8", "B", "pQ==") + " " +
                     word("UTF-8", "Q", "=E6=9C=AC")),
              "日本");
    // Words in different charsets are converted each by its own.
    const std::string e_acute = word("UTF-8", "B", b64(utf8(u8"\u00E9")).c_str());
    EXPECT_EQ(decode(e_acute + " " + word("ISO-8859-1", "Q", "=E9") + " " + word("ISO-2022-JP", "B", kNihongoB64)),
              "\x1B#E9;\x1B#E9;" + kNihongo);
    // A word that ends inside a character, with no word after it to
    // complete it, ends in U+FFFD.
    EXPECT_EQ(decode(word("UTF-8", "Q", "a=E6=97") + " b"), "a\x1B#FFFD; b");
    // White space that is no part of a run of words stays.
    EXPECT_EQ(decode(word("UTF-8", "Q", "=E6=97") + " x " + word("UTF-8", "Q", "=A5")),
              "\x1B#FFFD; x \x1B#FFFD;");
}

TEST(EncodedWords, AnInvalidPairAtTheEndOfAKoreanWord) {
    // CP949 bytes 41 A2 E8: "A" and an unassigned pair.
    EXPECT_EQ(decode("=?ks_c_5601-1987?B?QaLo?="), "A\x1B#FFFD;");
    EXPECT_EQ(decode("=?ks_c_5601-1987?B?QaLoQg==?= x"), "A\x1B#FFFD;B x");
}

TEST(EncodedWords, RawEightBitOutsideWordsIsConvertedByTheGuess) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {utf8(u8"会議のお知らせ"), "会議のお知らせ"},
        {utf8(u8"山田 😀 <taro@example.jp>"), "山田 \x1B#1F600; <taro@example.jp>"},
        {utf8(u8"Re: ") + word("ISO-2022-JP", "B", kNihongoB64) + utf8(u8" 会議"), "Re: " + kNihongo + " 会議"},
        // A single accented letter is enough when the text is valid UTF-8.
        {"S\xC3\xA4ying", "S\x1B#E4;ying"},
        // Raw Shift_JIS and ISO-2022-JP stay as they arrived; raw EUC-JP
        // becomes Shift_JIS.
        {"\x8A\xBF\x8E\x9A", "\x8A\xBF\x8E\x9A"},
        {"\xC6\xFC\xCB\xDC", "\x93\xFA\x96{"},
        {kNihongo, kNihongo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.text), c.expected) << c.text;
    }
}

TEST(EncodedWords, CutsNeverSplitACharacterMark) {
    std::string text = word("UTF-8", "B", b64(utf8(u8"a😀")).c_str());
    EXPECT_EQ(decode(text, 9), "a");
    EXPECT_EQ(decode(text, 10), "a\x1B#1F600;");
}

TEST(EncodedWords, OpenStretchOfAWordNeverTakesTheTextAfterIt) {
    // base64 of ESC $ B "F|" (no closing sequence), then of "K\" ESC ( B.
    const std::string open = word("ISO-2022-JP", "B", "GyRCRnw=");
    const std::string rest = word("ISO-2022-JP", "B", "S1wbKEI=");
    EXPECT_EQ(decode(open + " x"), "\x1B$BF|\x1B(B x");
    // An adjacent word continues the stretch of the word before it.
    EXPECT_EQ(decode(open + " " + rest + " x"), "\x1B$BF|K\\\x1B(B x");
    EXPECT_EQ(decode(open), "\x1B$BF|\x1B(B");
}

TEST(EncodedWords, CutAtTheCapacityOnACharacter) {
    std::string text = word("ISO-2022-JP", "B", kNihongoB64);
    EXPECT_EQ(decode(text, 10), "\x1B$BF|\x1B(B");
    EXPECT_EQ(decode(text, 13), kNihongo);
    EXPECT_EQ(decode("abcdef", 4), "abc");
    EXPECT_EQ(decode("a\x8A\xBF", 3), "a");
    EXPECT_EQ(decode("abc", 1), "");
    char untouched = 'x';
    EXPECT_EQ(decode_encoded_words("abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace qavo

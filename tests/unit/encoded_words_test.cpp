#include "mail/encoded_words.h"

#include <gtest/gtest.h>

#include <string>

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
        // Other charsets keep their bytes.
        {word("ISO-8859-1", "Q", "caf=E9_au_lait"), "caf\xE9 au lait"},
        {word("Shift_JIS", "B", "ir+Omg=="), "\x8A\xBF\x8E\x9A"},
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

#include "mime/header_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/byte_sink.h"
#include "platform/code_page.h"
#include "text/foreign_charset.h"
#include "unit/support/iconv_reference.h"
#include <cstring>

namespace qavo {
namespace {

std::string encode(const std::string& line) {
    StringSink sink;
    encode_header(line.c_str(), sink);
    return sink.text;
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::vector<std::string> output_lines(const std::string& header) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = header.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(header.substr(start, end - start));
    }
    EXPECT_EQ(start, header.size()) << "the header does not end in CR LF";
    return lines;
}

// Decodes a header line with Python's email.header, after RFC 5322
// unfolding (removing each CR LF that a blank follows), as a reader does.
// Returns the decoded text in UTF-8.
std::string decode_with_python(const std::string& header) {
    std::string path = ::testing::TempDir() + "qavo_header_XXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    close(fd);
    const std::string script =
        "import sys, email.header\n"
        "raw = open(sys.argv[1], 'rb').read().decode('ascii')\n"
        "value = raw[:-2].replace('\\r\\n ', ' ')\n"
        "assert '\\r' not in value and '\\n' not in value, 'bad fold'\n"
        "text = ''\n"
        "for part, charset in email.header.decode_header(value):\n"
        "    text += part.decode(charset or 'ascii') if isinstance(part, bytes) else part\n"
        "sys.stdout.buffer.write(text.encode('utf-8'))\n";
    std::string script_path = path + ".py";
    std::ofstream(script_path) << script;
    std::string command = "python3 " + script_path + " " + path;
    std::string decoded;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe != nullptr) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            decoded.append(buffer, n);
        }
        EXPECT_EQ(pclose(pipe), 0) << "python3 failed on: " << header;
    }
    std::remove(path.c_str());
    std::remove(script_path.c_str());
    return decoded;
}

TEST(HeaderEncoder, ExactOutput) {
    struct Case { std::string line; std::string expected; };
    const Case cases[] = {
        {"Subject: 漢\r\n", "Subject: =?ISO-2022-JP?B?GyRCNEEbKEI=?=\r\n"},
        {"Subject: hello world\r\n", "Subject: hello world\r\n"},
        {"Subject:\r\n", "Subject:\r\n"},
        {"", ""},
        // Half-width katakana are widened one by one: KA, then the mark.
        {"Subject: ｶﾞ\r\n", "Subject: =?ISO-2022-JP?B?GyRCJSshKxsoQg==?=\r\n"},
        // ASCII stays outside the word, on both sides.
        {"Subject: Re:漢(x)\r\n", "Subject: Re:=?ISO-2022-JP?B?GyRCNEEbKEI=?=(x)\r\n"},
        // A blank between two Japanese words goes inside the word.
        {"Subject: 漢 漢\r\n", "Subject: =?ISO-2022-JP?B?GyRCNEEbKEIgGyRCNEEbKEI=?=\r\n"},
        // A lead byte without its trail byte keeps the line end intact.
        {"Subject: \x88\r\n", "Subject: =?ISO-2022-JP?B?GyRCISEbKEI=?=\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.line), c.expected) << c.line;
    }
}

TEST(HeaderEncoder, FoldsLongAsciiAtBlanksAndCommas) {
    const std::string line =
        "Subject: This is a rather long plain ASCII subject line, which has to be folded somewhere\r\n";
    std::string encoded = encode(line);
    EXPECT_EQ(encoded.substr(0, 15), "Subject: This\r\n");  // never right after the colon
    std::string unfolded;
    for (const std::string& l : output_lines(encoded)) {
        EXPECT_LT(l.size(), 80u) << l;
        EXPECT_NE(l.find_first_not_of(' '), std::string::npos) << "a line of blanks only";
        unfolded += l;
    }
    EXPECT_EQ(unfolded + "\r\n", line) << "a fold must not add or drop a blank";

    // Addresses without blanks: a fold after a comma needs a blank of its own.
    EXPECT_EQ(encode("To: user01@example.jp,user02@example.jp,user03@example.jp,user04@example.jp,u5@example.jp\r\n"),
              "To: user01@example.jp,\r\n user02@example.jp,user03@example.jp,user04@example.jp,u5@example.jp\r\n");
    // A short line ending in CR LF is not folded; nor is one without more text.
    EXPECT_EQ(encode("To: a, b\r\n"), "To: a, b\r\n");
}

TEST(HeaderEncoder, WordsStayShortAndDecodeWithPython) {
    // `decoded`: what a reader sees when it is not the line itself. A word
    // that begins late in a line (after ASCII text that had no fold point)
    // may reach past the usual line length: `short_lines` is false there.
    struct Case { const char8_t* line; const char8_t* decoded; bool short_lines; };
    const Case cases[] = {
        {u8"Subject: 漢字\r\n", nullptr, true},
        {u8"Subject: 来週の会議について\r\n", nullptr, true},
        {u8"Subject: 会議 予定  について\r\n", nullptr, true},
        {u8"Subject: Re: 【重要】来週の打ち合わせの件（日程変更）について、ご確認をお願いいたします。"
         u8"資料は添付の通りです。よろしくお願いいたします。\r\n", nullptr, true},
        {u8"Subject: 【重要】Meeting 予定 (第２回) at 10:00\r\n", nullptr, false},
        {u8"From: 山田 太郎 <taro.yamada@example.co.jp>\r\n", nullptr, true},
        {u8"To: 山田 太郎 <taro@example.jp>, 鈴木 花子 <hanako@example.jp>, 佐藤 <sato@example.jp>, "
         u8"plain@example.com, 高橋 一郎 <ichiro@example.jp>\r\n", nullptr, true},
        {u8"Subject: This is a rather long plain ASCII subject line, which has to be folded somewhere\r\n",
         nullptr, true},
        {u8"Content-Disposition: attachment; filename=\"報告書（２０２４年度）.xls\"\r\n", nullptr, false},
        {u8"Subject: ｶﾞｲﾄﾞ ﾌﾞｯｸ ｱ\r\n", u8"Subject: カ゛イト゛ フ゛ック ア", true},
    };
    for (const Case& c : cases) {
        std::string line = utf8_to_cp932(utf8(c.line));
        std::string encoded = encode(line);
        for (const std::string& l : output_lines(encoded)) {
            if (c.short_lines) {
                EXPECT_LE(l.size(), 78u) << l;
            }
            for (char ch : l) {
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << l;
            }
        }
        std::string expected = c.decoded ? utf8(c.decoded) : utf8(c.line);
        if (!c.decoded) {
            expected.resize(expected.size() - 2);  // the line end is not part of the value
        }
        EXPECT_EQ(decode_with_python(encoded), expected) << encoded;
    }
}

// A text made of `unit` repeated until it holds `bytes` bytes of Shift_JIS.
std::string repeated(const char8_t* unit, std::size_t bytes) {
    std::string piece = utf8_to_cp932(utf8(unit));
    std::string text;
    while (text.size() + piece.size() <= bytes) {
        text += piece;
    }
    return text;
}

TEST(HeaderEncoder, MixesOfJapaneseAndAsciiWithoutBlanksFoldByLength) {
    // Subjects the write form accepts (up to 299 bytes): ASCII between
    // Japanese characters gives no blank to fold at. `longest`: the longest
    // line allowed; 78 wherever the text leaves a way to fold.
    // `widened`: what an ISO-2022-JP reader sees where half-width katakana
    // were widened.
    struct Case { std::string header; std::size_t longest; std::string widened = {}; };
    const Case cases[] = {
        {"Subject: " + repeated(u8"漢l", 299), 78},
        {"Subject: " + repeated(u8"漢12", 299), 78},
        {"Subject: " + repeated(u8"3月5日10時会議室B", 299), 78},
        {"Subject: " + repeated(u8"【至急】(", 299), 78},
        {"Subject: " + repeated(u8"ｶl", 299), 78, "Subject: " + repeated(u8"カl", 447)},
        {"Subject: " + repeated(u8"漢 l", 299), 78},
        {"Subject: " + repeated(u8"l漢,", 299), 78},
        {"Subject: Re: " + repeated(u8"第2回定例会議:議事録/", 290), 78},
        {"Subject: " + repeated(u8"漢", 150) + repeated(u8"l", 140), 160},  // plain ASCII cannot fold
        {"Subject: " + repeated(u8"a", 299), 308},
        {"From: " + repeated(u8"山田l", 200) + " <taro@example.jp>", 78},
        {"To: " + repeated(u8"山田1", 120) + " <taro@example.jp>, " + repeated(u8"鈴木2", 120) +
             " <hanako@example.jp>", 78},
        {"Content-Disposition: attachment; filename=\"" + repeated(u8"報告2024年度", 200) + ".xls\"", 78},
    };
    for (const Case& c : cases) {
        std::string line = c.header + "\r\n";
        for (TextCharset charset : {TextCharset::iso_2022_jp, TextCharset::utf_8}) {
            StringSink sink;
            encode_header(line.c_str(), sink, charset);
            std::size_t longest = 0;
            for (const std::string& l : output_lines(sink.text)) {
                longest = std::max(longest, l.size());
            }
            EXPECT_LE(longest, c.longest) << sink.text;
            EXPECT_LE(longest, 998u);
            bool widened = charset == TextCharset::iso_2022_jp && !c.widened.empty();
            EXPECT_EQ(decode_with_python(sink.text), cp932_to_utf8(widened ? c.widened : c.header)) << sink.text;
        }
    }
}

TEST(HeaderEncoder, BoundedTargetKeepsWholePieces) {
    const std::string line = "Subject: 漢 and more\r\n";
    const std::string full = encode(line);
    std::vector<char> target(full.size() + 1);
    EXPECT_EQ(encode_header(target.data(), target.size(), line.c_str()), full.size());
    EXPECT_EQ(std::string(target.data()), full);

    // Room for the field name but not for the encoded word: cut before it.
    char small[20];
    std::memset(small, 'X', sizeof small);
    std::size_t length = encode_header(small, sizeof small, line.c_str());
    EXPECT_EQ(std::string(small, length), "Subject: ");
    EXPECT_EQ(small[length], '\0');
}

// UTF-8 source text as the system keeps it: Shift_JIS with character marks.
std::string system_text(const char8_t* text) {
    ForeignTextConverter converter;
    EXPECT_TRUE(converter.open("UTF-8"));
    StringSink sink;
    converter.convert(utf8(text), sink);
    converter.finish(sink);
    return sink.text;
}

std::string encode_utf8_words(const std::string& line) {
    StringSink sink;
    encode_header(line.c_str(), sink, TextCharset::utf_8);
    return sink.text;
}

// The bytes of every "=?UTF-8?B?...?=" word of an encoded header.
std::vector<std::string> utf8_words(const std::string& header) {
    std::vector<std::string> words;
    for (std::size_t at = header.find("=?UTF-8?B?"); at != std::string::npos;
         at = header.find("=?UTF-8?B?", at + 1)) {
        std::size_t end = header.find("?=", at + 10);
        std::string encoded = header.substr(at + 10, end - at - 10);
        std::string bytes(encoded.size(), '\0');
        bytes.resize(base64_decode(bytes.data(), encoded.data(), encoded.size()));
        words.push_back(bytes);
    }
    return words;
}

TEST(HeaderEncoder, Utf8WordsExactly) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"Subject: \x1B#1F600;\r\n", "Subject: =?UTF-8?B?8J+YgA==?=\r\n"},
        {"Subject: 漢\r\n", "Subject: =?UTF-8?B?5ryi?=\r\n"},
        {"Subject: hello\r\n", "Subject: hello\r\n"},
        // Half-width katakana stay as they are.
        {"Subject: \xB6\xDE\r\n", "Subject: =?UTF-8?B?7722776e?=\r\n"},
        // A blank between two such words goes inside the word, as in
        // ISO-2022-JP.
        {"Subject: 漢 \x1B#E9;\r\n", "Subject: =?UTF-8?B?5ryiIMOp?=\r\n"},
        {"Subject: Re:\x1B#E9;(x)\r\n", "Subject: Re:=?UTF-8?B?w6k=?=(x)\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_utf8_words(c.line), c.expected) << c.line;
    }
}

TEST(HeaderEncoder, LinesThatIso2022JpCannotCarryGoOutInUtf8Words) {
    // Whatever the mail's charset: a character mark, a NEC or IBM extension.
    EXPECT_EQ(encode("Subject: \x1B#1F600;\r\n"), "Subject: =?UTF-8?B?8J+YgA==?=\r\n");
    EXPECT_EQ(encode("Subject: \x87\x40\r\n"), "Subject: =?UTF-8?B?4pGg?=\r\n");      // ①
    EXPECT_EQ(encode("From: \xFB\xFC\x8B\xB4 <a@b>\r\n"), "From: =?UTF-8?B?6auZ5qmL?= <a@b>\r\n");  // 髙橋
    // A line that fits stays in ISO-2022-JP.
    EXPECT_EQ(encode("Subject: 漢\r\n"), "Subject: =?ISO-2022-JP?B?GyRCNEEbKEI=?=\r\n");
}

TEST(HeaderEncoder, Utf8WordsStayShortSplitNoCharacterAndDecodeWithPython) {
    const char8_t* lines[] = {
        u8"Subject: 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀\r\n",
        u8"Subject: Re: 【重要】来週の打ち合わせの件（日程変更）について、ご確認をお願いいたします。😀 "
        u8"Ünïcödé ťëxť 中文简体 한국어\r\n",
        u8"From: 髙橋 ① ｶﾀｶﾅ <taka@example.jp>\r\n",
        u8"To: 山田 太郎 <taro@example.jp>, 김철수 <kim@example.kr>, 李小龙 <li@example.cn>, "
        u8"plain@example.com, Zoë <zoe@example.fr>\r\n",
        u8"Content-Disposition: attachment; filename=\"報告😀（２０２４年度）.xls\"\r\n",
    };
    for (const char8_t* source : lines) {
        std::string line = system_text(source);
        std::string encoded = encode_utf8_words(line);
        for (const std::string& l : output_lines(encoded)) {
            EXPECT_LE(l.size(), 76u) << l;
            for (char ch : l) {
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << l;
            }
        }
        for (const std::string& word : utf8_words(encoded)) {
            EXPECT_TRUE(testing::iconv_convert(word, "UTF-8", "UTF-32LE").has_value())
                << "a word that splits a character: " << encoded;
        }
        std::string expected = utf8(source);
        expected.resize(expected.size() - 2);
        EXPECT_EQ(decode_with_python(encoded), expected) << encoded;
    }
}

}  // namespace
}  // namespace qavo

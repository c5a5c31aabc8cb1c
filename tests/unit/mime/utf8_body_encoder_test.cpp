/*
 * Checks the Base64 body written for Shift_JIS text in which an ESC "#" hex ";" mark stands for a
 * character by its code. Text goes through write in one or more pieces into a StringSink, and
 * finish puts out what is still held, so a result is complete only after it.
 */
#include "mime/utf8_body_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "common/byte_sink.h"

namespace qavo {
namespace {

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string encode(const std::string& text) {
    StringSink sink;
    Utf8BodyEncoder encoder(sink);
    encoder.write(text.data(), text.size());
    encoder.finish();
    return sink.text;
}

std::string decoded(const std::string& base64_lines) {
    std::string bytes(base64_lines.size(), '\0');
    bytes.resize(base64_decode(bytes.data(), base64_lines.data(), base64_lines.size()));
    return bytes;
}

TEST(Utf8BodyEncoder, Base64OfTheUtf8InLinesOf76) {
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("Hi \x1B#1F600;\r\n"), "SGkg8J+YgA0K");
    EXPECT_EQ(encode("漢\xB6\xDE"), "5ryi7722776e");  // half-width katakana as they are
    std::string long_text(200, 'a');
    std::string lines = encode(long_text);
    EXPECT_EQ(lines.substr(76, 2), "\r\n");
    std::size_t start = 0;
    // 200 bytes fill three lines of 57 bytes, or 76 characters. The loop stops behind the third
    // line end with 29 bytes left, 40 characters, which have no line end after them.
    for (std::size_t end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_EQ(end - start, 76u);
    }
    EXPECT_EQ(lines.size() - start, base64_encoded_length(200 - 3 * 57));
    EXPECT_EQ(decoded(lines), long_text);
}

TEST(Utf8BodyEncoder, EveryCharacterOfTheSystemText) {
    const std::string text = "日本語\r\n\x1B#1F600; caf\x1B#E9;\r\n①髙\x1B$B\r\n";
    const std::string expected = utf8(u8"日本語\r\n😀 café\r\n①髙\x1B$B\r\n");
    EXPECT_EQ(decoded(encode(text)), expected);
}

TEST(Utf8BodyEncoder, PiecesMaySplitAnyCharacter) {
    const std::string text = "a日\x1B#1F600;b\x1B#E9;c漢字" + std::string(120, 'x') + "\x1B#4E2D;";
    const std::string whole = encode(text);
    // Cuts at 0 and at the full length give one empty piece. The text is 141 bytes of UTF-8, so it
    // also runs over two line ends, and no cut may move them.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        StringSink sink;
        Utf8BodyEncoder encoder(sink);
        encoder.write(text.data(), cut);
        encoder.write(text.data() + cut, text.size() - cut);
        encoder.finish();
        EXPECT_EQ(sink.text, whole) << cut;
    }
    StringSink sink;
    Utf8BodyEncoder encoder(sink);
    for (char c : text) {
        encoder.write(&c, 1);
    }
    encoder.finish();
    EXPECT_EQ(sink.text, whole);
}

TEST(Utf8BodyEncoder, WhatTheEndOfTheTextCuts) {
    // A lead byte without its trail byte: U+FFFD. The start of a mark that
    // never ends: the bytes it is.
    const std::string replaced = utf8(u8"a\uFFFD");
    EXPECT_EQ(decoded(encode("a\x88")), replaced);
    EXPECT_EQ(decoded(encode("a\x1B#1F6")), "a\x1B#1F6");
    // An ESC and "#" that begin no mark after all, split between pieces.
    StringSink sink;
    Utf8BodyEncoder encoder(sink);
    encoder.write("\x1B#1", 3);
    encoder.write("G\x88", 2);
    encoder.write("\x9F", 1);
    encoder.finish();
    EXPECT_EQ(decoded(sink.text), utf8(u8"\x1B#1G亜"));
    // The encoder serves the next text afresh.
    encoder.write("b", 1);
    encoder.finish();
    // "Yg==" is a lone "b": no bytes of the earlier text are left over in its group of three. The
    // sink was not cleared, hence the look at the last four characters.
    EXPECT_EQ(sink.text.substr(sink.text.size() - 4), "Yg==");
}

}  // namespace
}  // namespace qavo

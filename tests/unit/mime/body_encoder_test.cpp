#include "mime/body_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "unit/support/iconv_reference.h"

namespace qavo {
namespace {

using testing::iconv_convert;

// Records every write separately, to check how the output is cut.
class RecordingSink final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override { writes.emplace_back(bytes, length); }
    std::string joined() const {
        std::string all;
        for (const std::string& piece : writes) {
            all += piece;
        }
        return all;
    }
    std::vector<std::string> writes;
};

std::string encode(const std::string& text) {
    StringSink sink;
    encode_body(text.data(), text.size(), sink);
    return sink.text;
}

// The ISO-2022-JP that glibc writes for a CP932 text without half-width
// katakana: the reference for the encoder's output.
std::string reference_jis(const std::string& cp932) {
    auto jis = iconv_convert(cp932, "CP932", "ISO-2022-JP");
    EXPECT_TRUE(jis.has_value()) << cp932;
    return jis.value_or("");
}

// Removes SMTP dot-stuffing: a line that begins with "." loses that dot.
std::string unstuff(const std::string& text) {
    std::string plain;
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(line_start && text[i] == '.')) {
            plain += text[i];
        }
        line_start = text[i] == '\n';
    }
    return plain;
}

TEST(BodyEncoder, MatchesIconvAfterKatakanaWidening) {
    // Each input with the full-width text it must read as.
    struct Case { std::string input; std::string widened; };
    const Case cases[] = {
        {"", ""},
        {"plain\r\n", "plain\r\n"},
        {"漢", "漢"},                          // ends in a kanji: closed by ESC ( B
        {"漢字 and かな\r\n", "漢字 and かな\r\n"},
        {"ｶﾞｲﾄﾞ", "ガイド"},
        {"ﾊﾟｿｺﾝ", "パソコン"},
        {"ｳﾞ", "ウ゛"},                        // U takes no voiced mark
        {"ﾏﾟ", "マ゜"},
        {"ﾞｱ", "゛ア"},                        // a mark on its own
        {"ｶﾞﾞ", "ガ゛"},                       // one mark combines, the next stands alone
        {"ｱ", "ア"},                            // kana at the very end
        {"ｱa", "アa"},
        {"ｱ\r\nｲ", "ア\r\nイ"},
        {"ｱ漢ｲ", "ア漢イ"},
        {"漢ｱ字", "漢ア字"},
        {"ｧｨｩｪｫｬｭｮｯｰ｡｢｣､･ｦﾝ", "ァィゥェォャュョッー。「」、・ヲン"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.input), reference_jis(c.widened)) << c.input;
    }
}

TEST(BodyEncoder, DotStuffing) {
    struct Case { std::string input; std::string expected; };
    const Case cases[] = {
        {".", ".."},
        {".\r\n", "..\r\n"},
        {"a\r\n.\r\n", "a\r\n..\r\n"},
        {"..x\r\n", "...x\r\n"},
        {"a.b\r\n. .\r\n", "a.b\r\n.. .\r\n"},
        {"漢\r\n.", "\x1B$B4A\x1B(B\r\n.."},
        {"ｱ\n.", "\x1B$B%\"\x1B(B\n.."},
        {"漢.", "\x1B$B4A\x1B(B."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.input), c.expected) << c.input;
    }
}

TEST(BodyEncoder, BrokenAndUnmappableCharactersBecomeFullWidthSpaces) {
    struct Case { std::string input; std::string expected; };
    const Case cases[] = {
        {"\x88\r\na", "\x1B$B!!\x1B(B\r\na"},   // lead byte without trail: the line end stays
        {"\x88", "\x1B$B!!\x1B(B"},
        {"\xF0\x40x", "\x1B$B!!\x1B(Bx"},       // user-defined area: no JIS X 0208 code
        {"ｱ\x88", "\x1B$B%\"!!\x1B(B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.input), c.expected) << c.input;
    }
}

// A few kilobytes of mixed text, cut at random points into several writes:
// glibc must read back the original (with katakana widened), the output must
// be 7-bit, and no write may exceed the staging area or split an escape.
TEST(BodyEncoder, MixedTextDecodesThroughIconv) {
    struct Piece { std::string input; std::string widened; };
    const Piece pieces[] = {
        {"漢字", "漢字"}, {"ひらがな", "ひらがな"}, {"カタカナ", "カタカナ"}, {"ｶﾀｶﾅ", "カタカナ"},
        {"ﾃﾞｰﾀﾍﾞｰｽ", "データベース"}, {"ﾎﾟｲﾝﾄ", "ポイント"}, {"ｳﾞｧ", "ウ゛ァ"}, {"ASCII text", "ASCII text"},
        {" ", " "}, {"、", "、"}, {"。", "。"}, {"\r\n", "\r\n"}, {"\r\n.", "\r\n."},
        {"\r\n..", "\r\n.."}, {"（全角）", "（全角）"}, {"１２３", "１２３"}, {"<&>", "<&>"},
    };
    std::mt19937 random(20240601);
    std::string input = ".";
    std::string expected = ".";
    while (input.size() < 12000) {
        const Piece& piece = pieces[random() % std::size(pieces)];
        input += piece.input;
        expected += piece.widened;
    }

    RecordingSink sink;
    BodyEncoder encoder(sink);
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t step = std::min<std::size_t>(1 + random() % 700, input.size() - at);
        encoder.write(input.data() + at, step);
        at += step;
    }
    encoder.finish();

    std::string output = sink.joined();
    for (char c : output) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    }
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
        EXPECT_LE(sink.writes[i].size(), BodyEncoder::kStageSize);
        EXPECT_GT(sink.writes[i].size(), BodyEncoder::kStageSize - 5);  // full but for the last piece
    }
    auto decoded = iconv_convert(unstuff(output), "ISO-2022-JP", "CP932");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, expected);
    EXPECT_EQ(output, encode(input)) << "cutting the text into writes changed the output";
}

// A character split between two writes, at every possible point.
TEST(BodyEncoder, SplitWritesGiveTheSameOutput) {
    const std::string input = "a漢ｶﾞ\r\n.ﾊﾟ字ｱ\r\n.x";
    const std::string whole = encode(input);
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        StringSink sink;
        BodyEncoder encoder(sink);
        encoder.write(input.data(), cut);
        encoder.write(input.data() + cut, input.size() - cut);
        encoder.finish();
        EXPECT_EQ(sink.text, whole) << cut;
    }
}

TEST(BodyEncoder, FinishStartsAFreshText) {
    StringSink sink;
    BodyEncoder encoder(sink);
    encoder.write("\x88", 1);
    encoder.finish();
    const std::string second = ".ｱ";
    encoder.write(second.data(), second.size());
    encoder.finish();
    EXPECT_EQ(sink.text, "\x1B$B!!\x1B(B..\x1B$B%\"\x1B(B");
}

}  // namespace
}  // namespace qavo

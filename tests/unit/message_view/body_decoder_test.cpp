// The transfer decoding of body lines as they arrive.
#include "message_view/body_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "http/connection.h"

namespace qavo {
namespace {

class BodyDecoderTest : public ::testing::Test {
protected:
    // The output of each line in turn.
    std::vector<std::string> decode(std::int16_t decoding, const std::vector<std::string>& lines,
                                    bool line_end = true) {
        connection->transfer_decoding = decoding;
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            char target[kDecodedLineCapacity];
            std::size_t n = decode_body_line(*connection, line, line_end, target);
            // The result is also terminated, so the target needs room for one byte more than the
            // text.
            EXPECT_EQ(target[n], '\0');
            out.emplace_back(target, n);
        }
        return out;
    }
    // Gives what the carry still holds at the end of a body and empties it.
    std::string drain() {
        char target[kDecodedLineCapacity];
        std::size_t n = drain_base64_carry(*connection, target);
        return std::string(target, n);
    }

    std::unique_ptr<Connection> connection{new Connection};
};

using Lines = std::vector<std::string>;

TEST_F(BodyDecoderTest, Base64LinesOfWholeGroups) {
    EXPECT_EQ(decode(kDecodingBase64, {"SGVsbG8s", "IHdvcmxk", "IQ==", ""}),
              (Lines{"Hello,", " world", "!", ""}));
    EXPECT_EQ(drain(), "");
}

TEST_F(BodyDecoderTest, Base64LineOfAnIncompleteGroupWaitsForTheNext) {
    // "Hello, world!!" is "SGVsbG8sIHdvcmxkISE=": cut after 6 and 16 characters.
    EXPECT_EQ(decode(kDecodingBase64, {"SGVsbG", "8sIHdvcmxk", "ISE="}), (Lines{"", "Hello, world", "!!"}));
}

TEST_F(BodyDecoderTest, Base64HeldLineAndItsFollowerCarryTheirRemainder) {
    // 6 + 9 characters: the pair decodes three groups, three characters wait.
    EXPECT_EQ(decode(kDecodingBase64, {"SGVsbG", "8sIHdvcmx", "kISE="}), (Lines{"", "Hello, wo", "rld!!"}));
}

TEST_F(BodyDecoderTest, Base64LineTooLongForTheCarryIsDecodedInWholeGroups) {
    // "xxx" and zero bytes: a line of 398 characters, then two more.
    std::string encoded = "eHh4" + std::string(396, 'A');
    // The first 398 characters hold 99 whole groups, which give 297 bytes, and two characters
    // over. The last two complete the hundredth group, "AAAA", which is three zero bytes.
    std::vector<std::string> out = decode(kDecodingBase64, {encoded.substr(0, 398), encoded.substr(398)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 396u / 4 * 3);  // 99 groups, two characters carried
    EXPECT_EQ(out[0].substr(0, 3), "xxx");
    EXPECT_EQ(out[1], std::string(3, '\0'));
}

TEST_F(BodyDecoderTest, Base64SkipsBlanksAndStrayBytes) {
    // Skipped bytes do not count towards a group: the first line has eight characters that matter
    // and is decoded at once.
    EXPECT_EQ(decode(kDecodingBase64, {"SGVs bG8s\r", "\tIQ=="}), (Lines{"Hello,", "!"}));
}

TEST_F(BodyDecoderTest, Base64UnpaddedEndIsDrained) {
    // Six characters are no multiple of four, so the line waits whole. Only the drain can know
    // that no more will follow; it gives "abcd", and a second drain finds nothing.
    EXPECT_EQ(decode(kDecodingBase64, {"YWJjZA"}), (Lines{""}));
    EXPECT_EQ(drain(), "abcd");
    EXPECT_EQ(drain(), "");
}

TEST_F(BodyDecoderTest, Base64UnpaddedLastLinesOfAnyLengthAreDrainedWhole) {
    // A last line whose count of characters is no multiple of four waits in
    // the carry whole, up to 299 characters (224 bytes).
    const std::size_t lengths[] = {1, 2, 3, 11, 22, 150, 298, 299};
    for (std::size_t length : lengths) {
        std::string bytes;
        // Makes enough bytes for the encoding to be at least three characters longer than needed,
        // so the cut below leaves no padding in. For length 11 this stops at 11 bytes, which
        // encode to 16 characters.
        for (std::size_t i = 0; bytes.size() * 4 / 3 < length + 3; ++i) {
            bytes += static_cast<char>('A' + i % 26);
        }
        std::string encoded(bytes.size() * 4 / 3 + 4, '\0');
        encoded.resize(base64_encode(encoded.data(), bytes.data(), bytes.size()));
        encoded = encoded.substr(0, length);
        if (length % 4 == 0) {
            continue;
        }
        EXPECT_EQ(decode(kDecodingBase64, {encoded}), (Lines{""})) << length;
        // The expected bytes come from decoding the same characters in one go, so waiting in the
        // carry must change nothing.
        std::string expected(base64_decoded_capacity(length), '\0');
        expected.resize(base64_decode(expected.data(), encoded.data(), encoded.size()));
        EXPECT_EQ(drain(), expected) << length;
        EXPECT_EQ(drain(), "");
    }
    EXPECT_EQ(decode(kDecodingBase64, {"QUJDREVGR0hJSktMTU5PUA"}), (Lines{""}));
    EXPECT_EQ(drain(), "ABCDEFGHIJKLMNOP");
}

TEST_F(BodyDecoderTest, QuotedPrintable) {
    // A "=" at the end of a line joins it to the next and no CR LF is written; other lines get
    // theirs back, an empty one included.
    EXPECT_EQ(decode(kDecodingQuotedPrintable, {"a=3Db", "soft=", "", "=", "=82=A0"}),
              (Lines{"a=b\r\n", "soft", "\r\n", "\r\n", "\x82\xA0\r\n"}));
}

TEST_F(BodyDecoderTest, PlainAndEucJpLines) {
    EXPECT_EQ(decode(kDecodingNone, {"text", "", ".."}), (Lines{"text\r\n", "\r\n", "..\r\n"}));
    // Without line_end nothing is added, as for a piece of a line that goes on.
    EXPECT_EQ(decode(kDecodingNone, {"text", ""}, false), (Lines{"text", ""}));
    EXPECT_EQ(decode(kDecodingEucJp, {"\xA4\xB3\xA4\xF3 ok"}), (Lines{"こん ok\r\n"}));
}

TEST_F(BodyDecoderTest, OwnLineEnds) {
    // In these two encodings the end of a received line is not an end of line in the text: base64
    // carries line ends among its bytes, and a soft break hides one.
    EXPECT_TRUE(decodes_to_own_line_ends(kDecodingBase64));
    EXPECT_TRUE(decodes_to_own_line_ends(kDecodingQuotedPrintable));
    EXPECT_FALSE(decodes_to_own_line_ends(kDecodingNone));
    EXPECT_FALSE(decodes_to_own_line_ends(kDecodingEucJp));
}

}  // namespace
}  // namespace qavo

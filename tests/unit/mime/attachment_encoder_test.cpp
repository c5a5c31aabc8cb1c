/*
 * Checks how an uploaded file becomes a base64 MIME part of an outgoing mail. The type lines and
 * the base64 blocks are tested by themselves first, then the encoder that joins them. The encoder
 * is called again and again, and each call writes one piece: the part's head, then one block of
 * data per call, then the closing line, when it returns nonzero. The file tests put an upload into
 * a scratch work folder and decode the pieces to compare them with the original bytes.
 */
#include "mime/attachment_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/byte_sink.h"
#include "platform/files.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

// Fixed start value and unsigned arithmetic, which wraps around by definition, give the same bytes
// on every run, so a failure can be repeated.
std::string pattern_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Returns the lines without their CR LF. Text after the last CR LF is not returned but fails the
// check on start; an empty text gives no lines and passes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "piece does not end in CR LF";
    return lines;
}

// The piece is passed with its line breaks, so this relies on base64_decode skipping CR LF. The
// buffer is first made large enough and then cut to the count returned.
std::string decoded(const std::string& piece) {
    std::string bytes(base64_decoded_capacity(piece.size()), '\0');
    bytes.resize(base64_decode(bytes.data(), piece.data(), piece.size()));
    return bytes;
}

// The pieces an encoder writes, one per call, until it reports the end.
std::vector<std::string> pieces_of(AttachmentEncoder& encoder) {
    std::vector<std::string> pieces;
    // The piece written by the call that reports the end is kept too. The limit on pieces stops an
    // encoder that never ends from hanging the test.
    for (int done = 0; done == 0 && pieces.size() < 100000;) {
        StringSink sink;
        done = encoder.next(sink);
        pieces.push_back(sink.text);
    }
    return pieces;
}

// Only the text after the last "." decides, in any case, so "photo.jpg.exe" is not an image. The
// JPEG and GIF rows are inline; HTML has its own type but stays an attachment.
TEST(AttachmentTypeLines, ByExtension) {
    struct Case {
        const char* name;
        const char* type;
        const char* disposition;
    };
    const Case cases[] = {
        {"photo.jpg", "image/jpeg", "inline"},
        {"photo.JPG", "image/jpeg", "inline"},
        {"photo.jpeg", "image/jpeg", "inline"},
        {"photo.Jpe", "image/jpeg", "inline"},
        {"anim.gif", "image/gif", "inline"},
        {"page.htm", "text/html", "attachment"},
        {"page.HTML", "text/html", "attachment"},
        {"report.pdf", "application/octet-stream", "attachment"},
        {"archive.tar.gz", "application/octet-stream", "attachment"},
        {"photo.jpg.exe", "application/octet-stream", "attachment"},
        {"README", "application/octet-stream", "attachment"},
        {"gif", "image/gif", "inline"},  // a name without "." is all extension
        {"報告書.jpg", "image/jpeg", "inline"},
    };
    for (const Case& c : cases) {
        AttachmentTypeLines lines = attachment_type_lines(c.name);
        EXPECT_EQ(lines.content_type.view(), std::string("Content-Type: ") + c.type + "; name=\"" + c.name + "\"\r\n");
        EXPECT_EQ(lines.disposition.view(),
                  std::string("Content-Disposition: ") + c.disposition + "; filename=\"" + c.name + "\"\r\n");
    }
}

// CR and LF each become one blank, hence the two blanks after "a". A line break left in the name
// would end the header line early and start another one.
TEST(AttachmentTypeLines, LineBreaksInTheNameAreBlanked) {
    AttachmentTypeLines lines = attachment_type_lines("a\r\nX-Evil: 1.txt");
    EXPECT_EQ(lines.content_type.view(), "Content-Type: application/octet-stream; name=\"a  X-Evil: 1.txt\"\r\n");
}

// A line of 76 characters holds 57 bytes, so 48 lines hold 2736 bytes, one full block.
TEST(Base64Block, FullBlockIsFortyEightLinesOfSeventySix) {
    std::string block = pattern_bytes(kAttachmentBlockBytes);
    StringSink sink;
    write_base64_block(block.data(), block.size(), sink);
    std::vector<std::string> lines = lines_of(sink.text);
    ASSERT_EQ(lines.size(), 48u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 76u);
    }
    EXPECT_EQ(decoded(sink.text), block);

    // No bytes give no output at all, not even an empty line.
    StringSink empty;
    write_base64_block(block.data(), 0, empty);
    EXPECT_EQ(empty.text, "");

    StringSink one;
    write_base64_block("a", 1, one);
    EXPECT_EQ(one.text, "YQ==\r\n");
}

class AttachmentFile : public ::testing::Test {
protected:
    void put(const std::string& bytes) { work.put("temp/taro/taro.0", bytes); }
    // Names the same file that put() writes, but with backslashes, so the encoder is also tested
    // on that form of path.
    MailAttachment file{"temp\\taro\\taro.0", "data.bin"};
    ScopedWorkFolder work;
};

// Three full blocks take 3 * 2736 = 8208 bytes, which leaves 1792 for the fourth.
TEST_F(AttachmentFile, TenThousandBytesAreThreeFullBlocksAndOneOf1792) {
    std::string bytes = pattern_bytes(10000);
    put(bytes);
    AttachmentEncoder encoder(file, "--XyZ");
    std::vector<std::string> pieces = pieces_of(encoder);
    ASSERT_EQ(pieces.size(), 6u);  // head, four blocks, the part's end
    EXPECT_EQ(pieces[0],
              "--XyZ\r\n"
              "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
              "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n");
    const std::size_t block_sizes[] = {2736, 2736, 2736, 1792};
    std::size_t offset = 0;
    for (int b = 0; b < 4; ++b) {
        const std::string& piece = pieces[1 + b];
        std::vector<std::string> lines = lines_of(piece);
        if (b < 3) {
            EXPECT_EQ(lines.size(), 48u) << b;
        } else {
            // 1792 bytes: 2392 characters, 31 full lines and one of 36.
            ASSERT_EQ(lines.size(), 32u);
            EXPECT_EQ(lines.back().size(), 36u);
        }
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), 76u) << b << " " << i;
        }
        EXPECT_EQ(decoded(piece), bytes.substr(offset, block_sizes[b])) << b;
        offset += block_sizes[b];
    }
    EXPECT_EQ(pieces[5], "\r\n");
    // Counts data blocks only; the head and the end are not included.
    EXPECT_EQ(encoder.blocks_written(), 4u);
    EXPECT_FALSE(file_exists(file.file_path)) << "a sent upload is deleted";
}

TEST_F(AttachmentFile, BlockCountsAtTheEdges) {
    struct Case {
        std::size_t size;
        unsigned blocks;  // the last one shorter than a block (perhaps empty)
    };
    // A block shorter than 2736 bytes ends the data. A file of exactly 2736 bytes therefore needs
    // a second, empty block, 5472 bytes need a third, and an empty file still counts one.
    const Case cases[] = {{0, 1}, {1, 1}, {2735, 1}, {2736, 2}, {2737, 2}, {5472, 3}};
    for (const Case& c : cases) {
        std::string bytes = pattern_bytes(c.size);
        put(bytes);
        AttachmentEncoder encoder(file, "--XyZ");
        std::vector<std::string> pieces = pieces_of(encoder);
        EXPECT_EQ(encoder.blocks_written(), c.blocks) << c.size;
        ASSERT_EQ(pieces.size(), c.blocks + 2) << c.size;
        std::string data;
        // The joined blocks decode as one text because 2736 is a multiple of 3, so no full block
        // ends in "=" padding.
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) data += pieces[i];
        EXPECT_EQ(decoded(data), bytes) << c.size;
        EXPECT_FALSE(file_exists(file.file_path));
    }
}

// No file is put here. The head and the end are still written, so the mail stays well formed, but
// no block is counted, unlike for an empty file, which counts one.
TEST_F(AttachmentFile, MissingFileGivesAPartWithoutData) {
    AttachmentEncoder encoder(file, "--XyZ");
    std::vector<std::string> pieces = pieces_of(encoder);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].ends_with("Content-Transfer-Encoding: base64\r\n\r\n"));
    EXPECT_EQ(pieces[1], "\r\n");
    EXPECT_EQ(encoder.blocks_written(), 0u);
}

TEST_F(AttachmentFile, BrowserIsKeptAliveAfterEveryHundredBlocks) {
    // 200 full blocks and 7 bytes more make 201 blocks, so the second hundred is reached before
    // the data ends.
    put(pattern_bytes(kAttachmentBlockBytes * 200 + 7));
    AttachmentEncoder encoder(file, "--XyZ");
    std::vector<unsigned> due_after;
    StringSink sink;
    while (encoder.next(sink) == 0) {
        // Asked after each piece, the head included, when no block is written yet; a count of 0
        // must not be taken for a full hundred.
        if (encoder.keep_alive_due()) {
            due_after.push_back(encoder.blocks_written());
        }
    }
    EXPECT_EQ(encoder.blocks_written(), 201u);
    EXPECT_EQ(due_after, (std::vector<unsigned>{100, 200}));
}

// Only the head and the first of four blocks are written before the encoder is destroyed. The
// upload is deleted by finishing the part, not by the destructor, so an interrupted send keeps the
// file.
TEST_F(AttachmentFile, AbandonedEncoderLeavesTheUpload) {
    put(pattern_bytes(10000));
    {
        AttachmentEncoder encoder(file, "--XyZ");
        StringSink sink;
        encoder.next(sink);
        encoder.next(sink);
    }
    EXPECT_TRUE(file_exists(file.file_path));
}

}  // namespace
}  // namespace qavo

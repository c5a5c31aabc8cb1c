// An uploaded file as a base64 part of the outgoing mail. The file is read
// and sent in blocks, so that a big upload never lies whole in memory and
// the sender can show signs of life between two blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "mime/outgoing_mail.h"

namespace qavo {

// A block: 2736 bytes give 3648 base64 characters, 48 lines of 76.
inline constexpr std::size_t kAttachmentBlockBytes = 2736;
inline constexpr std::size_t kBase64LineLength = 76;
// After this many blocks of one file the browser is sent a blank.
inline constexpr unsigned kBlocksPerKeepAlive = 100;

// The part's Content-Type and Content-Disposition lines for a file name,
// before encoding: "jpg", "jpeg", "jpe" and "gif" (after the last ".", any
// case) are shown inline as image/jpeg or image/gif; "htm" and "html" are
// text/html attachments; anything else is application/octet-stream.
struct AttachmentTypeLines {
    HeaderLine content_type;
    HeaderLine disposition;
};
AttachmentTypeLines attachment_type_lines(std::string_view file_name);

// Writes the base64 text of `length` bytes (at most one block) in lines of
// 76 characters, each followed by CR LF (the last one may be shorter), in
// one write to `out`. Nothing for 0 bytes.
void write_base64_block(const char* bytes, std::size_t length, ByteSink& out);

// One attachment part, written piece by piece:
//   1. the boundary line, the type lines (through the header encoder),
//      "Content-Transfer-Encoding: base64" and the empty line;
//   2. one block of the file per call, until a block comes out shorter
//      than 2736 bytes; the file is then closed and deleted;
//   3. the CR LF that ends the part.
// A file that cannot be opened gives a part without data.
class AttachmentEncoder {
public:
    AttachmentEncoder(const MailAttachment& attachment, std::string_view boundary_line);
    ~AttachmentEncoder();
    AttachmentEncoder(const AttachmentEncoder&) = delete;
    AttachmentEncoder& operator=(const AttachmentEncoder&) = delete;

    // Writes the next piece; returns 1 after the last one, 0 while more follow.
    int next(ByteSink& out);
    // True right after a piece that completed the 100th, 200th, ... block.
    bool keep_alive_due() const { return keep_alive_due_; }
    unsigned blocks_written() const { return blocks_; }

private:
    enum class Stage { head, data, tail, done };

    void write_head(ByteSink& out);
    void write_next_block(ByteSink& out);
    std::size_t read_block(char* block);
    void close_and_delete();

    MailAttachment attachment_;
    std::string_view boundary_line_;
    Stage stage_ = Stage::head;
    int fd_ = -1;
    unsigned blocks_ = 0;
    bool keep_alive_due_ = false;
};

}  // namespace qavo

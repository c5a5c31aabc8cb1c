/*
 * Turns one uploaded file into a mail part, a piece for each call of AttachmentEncoder::next,
 * which the caller repeats until it returns 1. The stage picks the piece: the head opens the file,
 * the data stage reads a block and passes it to write_base64_block, and the tail ends the part.
 * The descriptor links the stages: it is -1 before the open, after a failed one and once the file
 * is deleted, so the destructor closes only a file left half-way.
 */
#include "mime/attachment_encoder.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base64.h"
#include "common/path_names.h"
#include "platform/files.h"
#include "mime/header_encoder.h"

namespace qavo {
namespace {

bool extension_is(std::string_view extension, const char* candidate) {
    // The lengths must agree first: strncasecmp over the extension's length alone would take "jp"
    // for "jpg", and an empty extension for anything.
    return extension.size() == std::strlen(candidate) &&
           ::strncasecmp(extension.data(), candidate, extension.size()) == 0;
}

// Room for the characters plus CR LF for each line, the line count rounded up: 3648 characters
// make 48 lines, so 3648 + 96 = 3744 bytes.
constexpr std::size_t kBlockTextRoom =
    base64_encoded_length(kAttachmentBlockBytes) +
    2 * ((base64_encoded_length(kAttachmentBlockBytes) + kBase64LineLength - 1) / kBase64LineLength);

}  // namespace

AttachmentTypeLines attachment_type_lines(std::string_view file_name) {
    std::string_view extension = extension_of(file_name);
    const char* type = "application/octet-stream";
    const char* disposition = "attachment";
    if (extension_is(extension, "gif")) {
        type = "image/gif";
        disposition = "inline";
    } else if (extension_is(extension, "jpg") || extension_is(extension, "jpeg") ||
               extension_is(extension, "jpe")) {
        type = "image/jpeg";
        disposition = "inline";
    } else if (extension_is(extension, "htm") || extension_is(extension, "html")) {
        type = "text/html";
    }
    AttachmentTypeLines lines;
    HeaderLine type_prefix = make_header_line("Content-Type: ", type, "; name=\"");
    lines.content_type = make_header_line(type_prefix.view(), file_name, "\"\r\n");
    HeaderLine disposition_prefix = make_header_line("Content-Disposition: ", disposition, "; filename=\"");
    lines.disposition = make_header_line(disposition_prefix.view(), file_name, "\"\r\n");
    return lines;
}

void write_base64_block(const char* bytes, std::size_t length, ByteSink& out) {
    // Both buffers below are sized for one block, so bytes beyond it are not encoded.
    if (length > kAttachmentBlockBytes) {
        length = kAttachmentBlockBytes;
    }
    char encoded[base64_encoded_length(kAttachmentBlockBytes)];
    std::size_t characters = base64_encode(encoded, bytes, length);
    char text[kBlockTextRoom];
    std::size_t used = 0;
    for (std::size_t start = 0; start < characters; start += kBase64LineLength) {
        // 75 bytes give 100 characters, written as a line of 76 and one of 24.
        std::size_t n = characters - start < kBase64LineLength ? characters - start : kBase64LineLength;
        std::memcpy(text + used, encoded + start, n);
        used += n;
        text[used++] = '\r';
        text[used++] = '\n';
    }
    if (used > 0) {
        out.write(text, used);
    }
}

// The boundary line is kept as a view, so the caller's text must live until the head has been
// written.
AttachmentEncoder::AttachmentEncoder(const MailAttachment& attachment, std::string_view boundary_line)
    : attachment_(attachment), boundary_line_(boundary_line) {}

AttachmentEncoder::~AttachmentEncoder() {
    if (fd_ >= 0) {
        ::close(fd_);  // abandoned half-way: the upload stays for a later try
    }
}

int AttachmentEncoder::next(ByteSink& out) {
    // Cleared on every call, so the flag speaks only for the piece just written.
    keep_alive_due_ = false;
    switch (stage_) {
    case Stage::head:
        write_head(out);
        stage_ = fd_ >= 0 ? Stage::data : Stage::tail;
        return 0;
    case Stage::data:
        write_next_block(out);
        return 0;
    case Stage::tail:
        out.write("\r\n");
        stage_ = Stage::done;
        // The tail itself reports the end; a further call writes nothing and returns 1 again.
        return 1;
    case Stage::done:
        break;
    }
    return 1;
}

void AttachmentEncoder::write_head(ByteSink& out) {
    out.write(boundary_line_);
    out.write("\r\n");
    AttachmentTypeLines lines = attachment_type_lines(attachment_.file_name);
    encode_header(lines.content_type.c_str(), out);
    encode_header(lines.disposition.c_str(), out);
    out.write("Content-Transfer-Encoding: base64\r\n\r\n");
    fd_ = ::open(to_os_path(attachment_.file_path).c_str(), O_RDONLY | O_CLOEXEC);
}

void AttachmentEncoder::write_next_block(ByteSink& out) {
    char block[kAttachmentBlockBytes];
    std::size_t length = read_block(block);
    write_base64_block(block, length, out);
    ++blocks_;
    keep_alive_due_ = blocks_ % kBlocksPerKeepAlive == 0;
    // Only a short block shows the end of the file: one of 5472 bytes takes two full blocks and
    // then an empty one, which writes nothing but is counted.
    if (length < kAttachmentBlockBytes) {
        close_and_delete();
        stage_ = Stage::tail;
    }
}

// Fills the block unless the file ends first (a read may deliver less than
// asked for without the file having ended).
std::size_t AttachmentEncoder::read_block(char* block) {
    std::size_t filled = 0;
    while (filled < kAttachmentBlockBytes) {
        ssize_t n = ::read(fd_, block + filled, kAttachmentBlockBytes - filled);
        // A signal interrupted the read before it delivered anything, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

void AttachmentEncoder::close_and_delete() {
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time, when its number may already
    // belong to another file.
    fd_ = -1;
    remove_file(attachment_.file_path);
}

}  // namespace qavo

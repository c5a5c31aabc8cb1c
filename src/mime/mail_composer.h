// Composes an outgoing mail as the SMTP DATA text, piece by piece, so that
// the sender can note progress (and keep the browser waiting) between two
// pieces while a big upload streams out.
//
// The message: the header section (outgoing_headers.h), an empty line,
// then either the text alone or a multipart/mixed body made with the form's
// own boundary (which the browser chose so that it occurs in none of the
// posted data): the text part, one base64 part per uploaded file, the
// closing boundary. The text goes out in ISO-2022-JP with dot-stuffing, or,
// when it or a header holds a character ISO-2022-JP cannot carry, as base64
// UTF-8 (mail_charset.h); the data ends with "\r\n.\r\n".
#pragma once

#include <cstddef>
#include <optional>

#include "common/byte_sink.h"
#include "mime/attachment_encoder.h"
#include "mime/body_encoder.h"
#include "mime/mail_charset.h"
#include "mime/outgoing_mail.h"
#include "mime/utf8_body_encoder.h"

namespace qavo {

class MailComposer {
public:
    // Converts the mail's text to Shift_JIS in place (guessing its kind;
    // mail.text_length is updated), builds the header lines and chooses the
    // charset. `mail` must outlive the composer; the pieces go to `out`.
    MailComposer(OutgoingMail& mail, ByteSink& out);
    MailComposer(const MailComposer&) = delete;
    MailComposer& operator=(const MailComposer&) = delete;

    // Writes the next piece; returns 1 once the terminating "\r\n.\r\n" has
    // been written, 0 while more follow.
    int next();

    // True right after a piece that completed every 100th block of a file:
    // time to send the browser a blank so that it keeps the connection.
    bool keep_alive_due() const { return keep_alive_due_; }

    // The header lines before encoding, for the result page and the log.
    const MailHeaderLines& header_lines() const { return lines_; }
    TextCharset charset() const { return charset_; }

    // The bytes of the text taken per piece.
    static constexpr std::size_t kTextPiece = 16384;

private:
    enum class Stage { headers, text, attachments, closing, done };

    void write_headers();
    void write_text_piece();
    void write_attachment_piece();
    bool multipart() const { return !mail_.attachments.empty(); }

    OutgoingMail& mail_;
    ByteSink& out_;
    MailHeaderLines lines_;
    TextCharset charset_;
    HeaderLine boundary_line_;  // "--" and the boundary
    BodyEncoder body_;       // ISO-2022-JP and US-ASCII texts
    Utf8BodyEncoder utf8_body_;
    Stage stage_ = Stage::headers;
    std::size_t text_sent_ = 0;
    std::size_t attachment_index_ = 0;
    std::optional<AttachmentEncoder> attachment_;
    bool keep_alive_due_ = false;
};

}  // namespace qavo

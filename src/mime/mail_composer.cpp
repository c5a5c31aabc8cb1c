/*
 * Runs a small state machine that turns one mail into a stream of pieces. The constructor settles
 * what the later pieces share: the converted text, the header lines and the one charset. After
 * that each next() call does the work of the current stage and moves on from headers to text, to
 * the attachments when there are files, and to the closing; the caller repeats it until it returns
 * 1.
 */
#include "mime/mail_composer.h"

#include "text/japanese_text.h"
#include "mime/outgoing_headers.h"

namespace qavo {
namespace {

// The text as it is sent, for the charset test too: a text posted in
// EUC-JP or ISO-2022-JP must be labelled by what it holds once converted.
OutgoingMail& with_text_converted(OutgoingMail& mail) {
    if (mail.text != nullptr && mail.text_length > 0) {
        mail.text_length = convert_to_shift_jis(mail.text, mail.text_length, kGuessKind);
    }
    return mail;
}

// A text that goes out in ISO-2022-JP takes the look-alikes of the
// characters ISO-2022-JP carries as themselves (WAVE DASH ...).
TextCharset with_look_alikes(OutgoingMail& mail, TextCharset charset) {
    if (charset == TextCharset::iso_2022_jp && mail.text != nullptr && mail.text_length > 0) {
        mail.text_length = use_iso_2022_jp_look_alikes(mail.text, mail.text_length);
        mail.text[mail.text_length] = '\0';
    }
    return charset;
}

}  // namespace

// The members are initialised in the order of their declaration in the class, and this relies on
// it: the text is converted first, then the lines are built, and only then is the charset chosen
// from both. Declaring charset_ above lines_ would read lines that do not exist yet.
MailComposer::MailComposer(OutgoingMail& mail, ByteSink& out)
    : mail_(with_text_converted(mail)),
      out_(out),
      lines_(build_header_lines(mail_)),
      charset_(with_look_alikes(mail_, mail_text_charset(mail_, lines_))),
      boundary_line_(make_header_line("--", mail_.boundary, "")),
      body_(out),
      utf8_body_(out) {}

int MailComposer::next() {
    keep_alive_due_ = false;
    switch (stage_) {
    case Stage::headers:
        write_headers();
        stage_ = Stage::text;
        return 0;
    case Stage::text:
        write_text_piece();
        return 0;
    case Stage::attachments:
        write_attachment_piece();
        return 0;
    case Stage::closing:
        if (multipart()) {
            out_.write(boundary_line_.view());
            out_.write("--");
        }
        out_.write("\r\n.\r\n");
        stage_ = Stage::done;
        return 1;
    case Stage::done:
        break;
    }
    return 1;
}

void MailComposer::write_headers() {
    write_header_section(mail_, lines_, charset_, out_);
    out_.write("\r\n");
    if (multipart()) {
        out_.write(boundary_line_.view());
        out_.write("\r\n");
        out_.write(text_content_type_line(charset_));
        // A part without an encoding line counts as 7bit in MIME, so only base64 has to be named.
        if (charset_ == TextCharset::utf_8) {
            out_.write(text_transfer_encoding_line(charset_));
        }
        out_.write("\r\n");
    }
}

void MailComposer::write_text_piece() {
    std::size_t rest = mail_.text_length - text_sent_;
    std::size_t n = rest < kTextPiece ? rest : kTextPiece;
    bool utf8 = charset_ == TextCharset::utf_8;
    if (n > 0) {
        if (utf8) {
            utf8_body_.write(mail_.text + text_sent_, n);
        } else {
            body_.write(mail_.text + text_sent_, n);
        }
        text_sent_ += n;
    }
    // A text of 40000 bytes takes three calls of 16384, 16384 and 7232 bytes, and the third also
    // finishes the encoder. An empty text gets here with n = 0 and is finished in its first call.
    if (text_sent_ < mail_.text_length) {
        return;
    }
    if (utf8) {
        utf8_body_.finish();
    } else {
        body_.finish();
    }
    if (multipart()) {
        out_.write("\r\n");
        stage_ = Stage::attachments;
    } else {
        stage_ = Stage::closing;
    }
}

void MailComposer::write_attachment_piece() {
    if (!attachment_) {
        attachment_.emplace(mail_.attachments[attachment_index_], boundary_line_.view());
    }
    int done = attachment_->next(out_);
    // Read before the reset below, which destroys the encoder that knows it.
    keep_alive_due_ = attachment_->keep_alive_due();
    if (done == 1) {
        attachment_.reset();
        if (++attachment_index_ == mail_.attachments.size()) {
            stage_ = Stage::closing;
        }
    }
}

}  // namespace qavo

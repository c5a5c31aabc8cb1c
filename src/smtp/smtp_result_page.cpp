/*
 * Writes the HTML that reports a mail's outcome into a response already begun. Fixed markup and
 * catalogue texts go out directly, while words from the mail or the server pass through
 * write_mail_text, which escapes them and then ends the mail text. Neither page closes the
 * document, so the caller must still write the frame end.
 */
#include "smtp/smtp_result_page.h"

#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {
namespace {

// Catalogue indexes used here.
constexpr int kTextTo = 16;
constexpr int kTextSubject = 17;
constexpr int kTextAttachedFile = 19;
constexpr int kTextErrorMessage = 115;
constexpr int kTextSent = 135;
constexpr int kTextSendFailed = 136;
constexpr int kTextSentList = 151;
constexpr int kTextMailList = 152;

// For the recipient lines, which also get links; the subject, text and file names are escaped
// without them.
constexpr unsigned kEscapeAndLink = kWriteEscape | kWriteLinks;

// A text from the mail or from a server, ended as mail text so that the
// page's own HTML after it is read as HTML.
void write_mail_text(Connection& connection, std::string_view text, unsigned flags) {
    write_text(connection, text, flags);
    end_mail_text(connection);
}

// A header line from `skip` bytes on ("To: x\r\n" from 2 gives ": x\r\n").
std::string_view header_from(const HeaderLine& line, std::size_t skip) {
    std::string_view view = line.view();
    // The size test matters because substr throws when the start lies beyond the end; a line too
    // short gives an empty view.
    return view.size() > skip ? view.substr(skip) : std::string_view();
}

}  // namespace

void write_smtp_result_page(Connection& connection, const MailHeaderLines& lines, const OutgoingMail& mail) {
    write_page_head(connection, page_text(connection, kTextSent));
    send_frame_start(connection, kFrameBody);
    // The <pre> stays open past this function, so the line ends inside the header lines and the
    // mail text show as line breaks.
    write_formatted(connection, "<pre><font size=+1><center>%s</font></center><hr>", page_text(connection, kTextSent));

    write_text(connection, page_text(connection, kTextTo), kEscapeAndLink);
    // Skips the 2 bytes of "To", since the catalogue's label has just been written in its place.
    // The Cc and Bcc lines below keep their own names.
    write_mail_text(connection, header_from(lines.to, 2), kEscapeAndLink);
    if (!lines.cc.empty()) {
        write_mail_text(connection, lines.cc.view(), kEscapeAndLink);
    }
    if (!lines.bcc.empty()) {
        write_mail_text(connection, lines.bcc.view(), kEscapeAndLink);
    }
    write_text(connection, page_text(connection, kTextSubject), kWriteEscape);
    // 7 is the length of "Subject": "Subject: Hi\r\n" leaves ": Hi\r\n" to follow the label.
    write_mail_text(connection, header_from(lines.subject, 7), kWriteEscape);

    write_text(connection, "<hr>");
    // A null text must come with length 0, as the length is applied to the empty string too.
    write_mail_text(connection, std::string_view(mail.text != nullptr ? mail.text : "", mail.text_length),
                    kWriteEscape);
    write_text(connection, "<hr>");

    if (!mail.attachments.empty()) {
        for (const MailAttachment& file : mail.attachments) {
            write_formatted(connection, "%s: ", page_text(connection, kTextAttachedFile));
            write_mail_text(connection, file.file_name, kWriteEscape);
            // A file name brings no line end of its own, unlike the header lines above.
            write_text(connection, "\r\n");
        }
        write_text(connection, "<hr>");
    }
    const char* suffix = connection.link_suffix.c_str();
    write_formatted(connection,
                    "<center><a href=\"/mail/index.html%s\">%s</a>    <a href=\"/mail/sent/index.html%s\">%s</a>"
                    "</center>",
                    suffix, page_text(connection, kTextMailList), suffix, page_text(connection, kTextSentList));
}

// Writes no page head or frame start, because it adds to whatever the response already holds. That
// can be the whole result page, when the server refuses the mail after its data has gone out.
void write_smtp_error_page(Connection& connection, std::string_view reply_line) {
    write_formatted(connection, "<center><font size=+1>%s<br>", page_text(connection, kTextSendFailed));
    write_formatted(connection, "</font><br>%s<br>", page_text(connection, kTextErrorMessage));
    write_mail_text(connection, reply_line, kWriteEscape);
    write_text(connection, "<center>");
    write_mail_list_link(connection);
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    write_text(connection, "</center>");
}

}  // namespace qavo

// The header section of an outgoing mail: the Date and Message-Id fields,
// the encoded Subject, From, To and Cc lines, the reply fields, and the
// MIME lines that announce the body.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/byte_sink.h"
#include "mime/mail_charset.h"
#include "mime/outgoing_mail.h"

namespace qavo {

// "Date: Mon, 2 Jan 2006 15:04:05 +0900\r\n" for a local time and its bias
// (minutes, UTC = local + bias): the zone is "+" and the negated bias when
// the bias is 0 or negative, "-" and the bias when it is positive.
HeaderLine date_field_line(const CalendarTime& local, int bias_minutes);

// "Message-Id: <%d.%X.%s>\r\n" with the LocalSeconds stamp, the low 32 bits
// of the stamp times the socket number in upper-case hexadecimal, and the
// sender's address as stored.
HeaderLine message_id_field_line(LocalSeconds stamp, std::uint32_t socket_number,
                                 std::string_view sender_address);

// "Content-Type: multipart/mixed; boundary=\"%s\"\r\n".
HeaderLine multipart_content_type_line(std::string_view boundary);

// The text part's label: the charset chosen over the Subject, the text and
// the From, To, Cc and Bcc lines. The text must be the one that is sent
// (already converted to Shift_JIS).
TextCharset mail_text_charset(const OutgoingMail& mail, const MailHeaderLines& lines);

// Writes the whole header section, without the empty line that ends it:
// Date and Message-Id when asked for, Subject, From, To, Cc (when posted),
// In-Reply-To and References (when the mail answers one), MIME-Version,
// Content-Type, Content-Transfer-Encoding and X-Mailer. Bcc never appears.
// The encoded lines take their words in the charset chosen (UTF-8 words in
// a UTF-8 mail); a UTF-8 text without files is base64, a multipart body
// 7bit (its text part names its own encoding).
void write_header_section(const OutgoingMail& mail, const MailHeaderLines& lines, TextCharset charset,
                          ByteSink& out);

}  // namespace qavo

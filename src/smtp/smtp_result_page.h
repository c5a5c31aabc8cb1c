// The pages the SMTP conversation writes: the result page once the mail's
// data has gone out, and the error page for a step the server refused.
// Both come after the status line and headers of the response; the
// conversation writes the page end.
#pragma once

#include <string_view>

#include "mime/outgoing_mail.h"

namespace qavo {

struct Connection;

// What was sent: the recipients and the subject from the header lines
// before encoding, the text (as sent, in Shift_JIS) and the names of the
// attached files. Every one of these is shown as text: the text of an
// answer quotes a received mail, and a server's or a file's name may hold
// "<" and ">".
void write_smtp_result_page(Connection& connection, const MailHeaderLines& lines, const OutgoingMail& mail);

// The server's reply line that refused a step, with the links to go on.
void write_smtp_error_page(Connection& connection, std::string_view reply_line);

}  // namespace qavo

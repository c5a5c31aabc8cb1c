// The write-mail form: the one routine that writes the form in which a user
// composes mail, for the four pages that show it. It writes from the form
// tag to "</form>" and, on every page but the sent-mail view, the links to
// the address book and the sent-mail list after it; the caller writes the
// page around it.
//
// Where the starting values come from, by use:
//   new_mail       the write page: To is the connection's prefilled
//                  recipient (the "to=" address of the URL) or empty; the
//                  text area holds only the signature.
//   reply          the form at the foot of the message view: the answered
//                  message's From, Reply-To, To, Cc and Subject slots of the
//                  connection and its decoded text in the quote buffer, as
//                  the message view left them. To is the reply address,
//                  Subject the reply subject, the text is quoted with the
//                  effective quotation mark; when answering all would add
//                  anybody, a "Reply to all" button fills Cc with the
//                  answered message's other recipients.
//   address_error  the address-error page: the posted send_to, send_cc,
//                  send_bcc, send_subject (form slots) and message (quote
//                  buffer), shown again unchanged.
//   sent_mail      the sent-mail view: the logged mail's To, Cc, Bcc and
//                  Subject in the connection's to, cc, bcc and subject slots
//                  and its text in the quote buffer, shown unchanged; no
//                  links after the form.
// The user's signature (where signatures are allowed) follows the starting
// text in every use. The connection must be bound to a user.
//
// Every text that comes from a mail or a post is written so that it stays
// text: values inside attributes have '"', '<', '>' and '&' escaped, the text
// area's content has '<', '>' and '&' escaped, and each such text is ended as
// mail text (a cut double-byte character or an open JIS stretch never runs
// into the page's own HTML).
#pragma once

namespace qavo {

struct Connection;

enum class WriteFormUse { new_mail, reply, address_error, sent_mail };

void write_mail_form(Connection& connection, WriteFormUse use);

}  // namespace qavo

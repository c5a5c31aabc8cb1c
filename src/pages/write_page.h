// The write page: a new mail, reached through the "Write Mail" link or
// through a mail-address link in a message, which offers that address as
// the recipient.
#pragma once

namespace qavo {

struct Connection;

// The whole response: status line, headers and page. The connection must be
// bound to a user. The new mail is no answer: the subject slot and the
// Message-Id of the user's reply context are cleared first.
void write_write_page(Connection& connection);

}  // namespace qavo

// The address-error page: the answer to a posted write form whose
// recipients fail the recipient check. It says what is wrong and shows the
// write form again with everything the user typed, so that nothing is lost.
#pragma once

namespace qavo {

struct Connection;

// The whole response: status line, headers and page, from the posted
// send_to, send_cc, send_bcc, send_subject and message of the connection.
// The signature that the form adds to the text is taken off the posted
// text first, so that it is not doubled.
void write_address_error_page(Connection& connection);

}  // namespace qavo

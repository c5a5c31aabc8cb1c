// The sent-mail pages: the list of the mails in the user's sent-mail log,
// with delete checkboxes; the view of one logged mail, followed by the write
// form filled with it so that it can be sent again; and the deletion of
// entries (ticked in the list, or by the view's delete link), after which
// the list is shown. The connection must be bound to a user.
#pragma once

namespace qavo {

struct Connection;

// The list page (request state 640). Stamps the user's list time, which
// the list form posts back: a deletion counts only for the list written
// last.
void write_sent_mail_list(Connection& connection);

// The view of the entry whose number is the connection's message number
// (641). When the log cannot be read nothing at all is written.
void write_sent_mail_view(Connection& connection);

// Deletes, then writes the list (642). A negative message number -N is the
// view's delete link: entry N goes only while its Date value still is the
// link's date (the connection's sent-mail delete identifier). Otherwise the
// entries of the connection's delete list ("N,N,") go.
void delete_sent_mail_then_list(Connection& connection);

}  // namespace qavo

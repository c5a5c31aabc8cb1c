// The logout page and the short error pages.
#pragma once

#include <string_view>

#include "platform/tls_channel.h"

namespace qavo {

struct Connection;

// The whole logout response: the administrator's own "html\logout.html" when
// there is one (at most 127,999 bytes of it), else the built-in page.
void write_logout_page(Connection& connection);

// The not-found answer: status 404, frame, "File Not Found" and the
// catalogue's message, closing tags.
void write_not_found_answer(Connection& connection);

// The page of a change that could not be stored (the disk is full): the
// catalogue's "an error has occurred" and the link back to the mail list;
// nothing of the change was kept.
void write_storage_failure_page(Connection& connection);

// The body of the login error page, after the status lines that the caller
// chose. `complete` false ends it right after the message line (a form other
// than the login form was posted without a valid login).
void write_login_error_body(Connection& connection, bool complete);

// How the mail-server conversation failed.
enum class MailServerFailure {
    stalled,        // connected, then no answer in time: the page goes on
    name_unknown,   // the server name did not resolve: the page starts here
    no_connection,  // no connection could be made: the page starts here
};

// The mail-server connection error page; `server` is "POP3" or "SMTP".
void write_mail_server_error_page(Connection& connection, MailServerFailure failure,
                                  std::string_view server);

// How securing the conversation failed.
enum class MailSecurityFailure {
    untrusted,      // the certificate does not lead to a trusted CA
    name_mismatch,  // the certificate is made out to another name
    tls_refused,    // no TLS came about: not offered, refused, or the handshake failed
    auth_refused,   // SMTP AUTH not offered, not allowed in the clear, or refused
};

// The page of a failure to secure the conversation (or to log in with AUTH),
// with the server's own words when it gave any (written escaped). A
// response not yet begun gets its status line and frame first; the
// conversation writes the frame end.
void write_mail_security_error_page(Connection& connection, MailSecurityFailure failure, std::string_view server,
                                    std::string_view server_words);

// The page of a failed TLS handshake, with OpenSSL's words for a failed
// check. Nothing is written when the response was ended from outside.
void write_tls_failure_page(Connection& connection, const TlsResult& result, std::string_view server);

}  // namespace qavo

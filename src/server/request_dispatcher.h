// The request state machine. When a request has been read, its response is
// produced in one of three ways: at once by the reader thread (error
// answers, download headers), by the page thread when it next reaches the
// record (most pages), or by a worker thread that holds a POP3, SMTP or
// poppassd conversation and writes the page while the answers arrive. The
// request state (connection.h) says which.
#pragma once

#include <cstdint>

namespace qavo {

struct Connection;

// The request is complete (end of a GET or HEAD head, or a posted list form
// after its login step): chooses the first request state.
void dispatch_request(Connection& connection);

// A POST body is complete: the login form's login, the login error page for
// forms posted without a valid login, then the state of the posted form.
void dispatch_posted_request(Connection& connection);

// One step of the page thread for one record.
void run_page_step(Connection& connection);

// Status 404 with the not-found page; the response is finished.
void send_not_found_answer(Connection& connection);

// The starts of the mail-server conversations: socket, bind, name look-up
// (and, for SMTP, the connect), then the worker thread. A failure sets the
// progress code; the page thread then writes the connection error page.
enum class StartResult {
    started,    // the worker runs
    failed,     // the progress code tells why; the mail socket is closed
    no_worker,  // the conversation is not available; the mail socket is closed
};
StartResult start_pop3(Connection& connection);
StartResult start_smtp(Connection& connection);
StartResult start_poppassd(Connection& connection);
// The same with the POP3 server's name given (the administration's own
// settings, where no server runs in the process).
StartResult start_poppassd_at(Connection& connection, const char* pop3_server);

}  // namespace qavo

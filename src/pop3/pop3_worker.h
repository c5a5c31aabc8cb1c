// The POP3 worker: the conversation that serves every page showing mail,
// the mail list (request state 512), deleting and then listing (516), one
// message (513) and one message as a text file (528). It runs on the
// connection's worker thread, logs in with USER/PASS or APOP, sends STAT,
// LIST, TOP, RETR, DELE and QUIT, and hands each reply line to the mail list
// or the message view, which write the page while the lines arrive.
//
// The state machine has set the request state (and the message number or
// the delete list), created the mail socket and resolved the server address
// before the worker starts. The worker connects, claims the user's busy flag,
// removes the user's attachment files of the last message and talks to the
// server until QUIT is answered, the server goes away, or the response is
// ended from outside (the 30-second rule, the idle rule); in every case it
// releases the busy flag.
#pragma once

namespace qavo {

struct Connection;
struct MailWorkers;

// The worker thread's entry.
void run_pop3_session(Connection& connection);

// Lends the POP3 conversation and the delete-link check to the state
// machine; the server's start-up calls it before the server threads run.
void lend_pop3_session(MailWorkers& workers);

}  // namespace qavo

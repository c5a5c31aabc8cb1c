// The SMTP conversation that sends a posted write form (request state 515).
// It runs on the connection's worker thread once the state machine has
// connected the mail socket to the SMTP server: HELO, MAIL FROM, one RCPT TO
// per address of To, Cc and Bcc, DATA with the composed message, QUIT. It
// writes the result page when the data has gone out, the error page when
// the server refuses a step, and logs the mail in the user's sent-mail log
// once the server has accepted it.
//
// The worker holds the user's busy flag from start to end (claimed in one
// compare-and-set, released on every way out), so that no POP3 session of
// the same user runs while the user's upload files are read and deleted.
// It waits on the mail socket at most 10 ms at a time and stops writing as
// soon as the response has been ended from outside (the 30-second rule, the
// idle rule).
#pragma once

namespace qavo {

struct Connection;
struct MailWorkers;

// The worker thread's entry.
void run_smtp_session(Connection& connection);

// Lends the SMTP conversation to the state machine; the server's start-up
// calls it before the server threads run.
void lend_smtp_session(MailWorkers& workers);

}  // namespace qavo

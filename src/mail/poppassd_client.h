// The poppassd password-change client: a line-based exchange on TCP port
// 106 of the POP3 server's host in which the server acknowledges every step
// with a reply beginning "200":
//
//   server  200 greeting             client  user NAME
//   server  200 ...                  client  pass OLD-PASSWORD
//   server  200 ...                  client  newpass NEW-PASSWORD
//   server  200 ...                  client  QUIT
//
// Any other reply is a refusal: its words are kept for the user, QUIT is
// sent, and the exchange has failed. The worker runs on the connection's
// worker thread, started by the state machine, and writes no page; the
// settings page turns its outcome (the final progress code) into the result
// or error page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

struct Connection;
struct MailWorkers;

// Progress codes of the exchange; the last one is its outcome.
namespace poppassd_progress {
inline constexpr std::int16_t not_used = 0;        // no exchange was started
inline constexpr std::int16_t greeting = 1;        // connected, waiting for the greeting
inline constexpr std::int16_t user_sent = 2;
inline constexpr std::int16_t password_sent = 3;
inline constexpr std::int16_t new_password_sent = 4;
inline constexpr std::int16_t done = 5;            // new password acknowledged, QUIT sent
inline constexpr std::int16_t name_unknown = 6;    // the server's name did not resolve
inline constexpr std::int16_t no_connection = 7;   // no connection could be made
inline constexpr std::int16_t refused = 8;         // the server refused a step
}  // namespace poppassd_progress

// The server's words when it refused a step.
using PoppassdReply = FixedText<300>;

struct PoppassdLogin {
    std::string_view pop3_user;
    std::string_view old_password;
    std::string_view new_password;
};

// One complete reply line. Moves `progress` on and writes the command to
// send into `command` (NUL-terminated); returns its length, 0 when nothing
// is to be sent. A refusal copies the line from its fifth byte on (leading
// blanks skipped, at most 299 bytes) into `reply`. Once the exchange is done
// or refused, every further line is ignored (the server closes the
// connection after QUIT).
std::size_t poppassd_step(std::int16_t& progress, std::string_view line, const PoppassdLogin& login,
                          char* command, std::size_t capacity, PoppassdReply& reply);

// The worker. Expects the connection's mail socket created and its server
// address filled; takes the POP3 user name, old and new password from the
// settings form's slots (user_id, user_pass0, user_pass1). Connects, runs the
// exchange until the server closes the connection (or the socket fails),
// ends the connection (the socket goes with the record) and leaves the
// outcome in the progress code. A refusal's words go to the bound user's
// poppassd reply text.
void run_poppassd_worker(Connection& connection);

// Lends the worker to the state machine.
void lend_poppassd_worker(MailWorkers& workers);

}  // namespace qavo

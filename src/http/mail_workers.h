// The worker table: the mail-server conversations (POP3, SMTP, poppassd)
// that run on a connection's worker thread. The conversations lend their
// entries at start-up and the state machine starts them, so neither has to
// know the other; the progress codes say how a start or a conversation went.
#pragma once

#include <cstdint>

namespace qavo {

struct Connection;
struct UserRecord;

// A mail-server conversation run on a worker thread. The worker refreshes
// the connection's time of last activity whenever the server answers,
// writes the whole page of its state and sets the state to finished; it
// stops writing once it finds the state finished or released (the 30-second
// rule or the idle rule ended the response).
using WorkerEntry = void (*)(Connection& connection);

// What the mail layer lends the state machine; an entry left empty means
// that conversation is not available, and its requests are answered as not
// found.
struct MailWorkers {
    WorkerEntry pop3 = nullptr;
    WorkerEntry smtp = nullptr;
    WorkerEntry poppassd = nullptr;
    // True when the user's cached mail list holds message `number` with a
    // Message-Id that `identifier` begins with (a delete link names the
    // message it was made for).
    bool (*listed_message_matches)(const UserRecord& user, int number,
                                   const char* identifier) = nullptr;
};
MailWorkers& mail_workers();

// A mail-server conversation with no answer for this long is given up.
inline constexpr std::int64_t kMailServerPatienceSeconds = 30;

// Progress codes the starts set.
inline constexpr std::int16_t kProgressConnectFailed = 20;
inline constexpr std::int16_t kProgressNameUnknown = 21;
inline constexpr std::int16_t kProgressPoppassdNameUnknown = 6;

// Starts `entry` on the connection's worker thread (after the last worker
// of the connection has ended). False when the thread could not be started.
bool start_worker(Connection& connection, WorkerEntry entry);

}  // namespace qavo

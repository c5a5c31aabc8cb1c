// The server threads and the connection list.
//  - accept thread (one): accepts a connection, allocates its record, lists
//    it and starts its reader thread;
//  - reader thread (one per connection): reads the request in passes of at
//    most a second, hands it on, then waits until the response is finished
//    and releases the record;
//  - page thread (one): walks all records, runs one step of the page
//    dispatcher for each, closes connections idle for 600 seconds and
//    removes released records once no thread of theirs runs;
//  - worker threads (at most one per connection at a time): mail-server
//    conversations, started by the state machine.
// Only the page thread removes records, so it walks the list without the
// GlobalLock; appending and unlinking happen under it, and any other thread
// that walks the list holds it.
#pragma once

#include <atomic>
#include <cstdint>

#include "admin/user_manager.h"

namespace qavo {

struct Connection;
struct UserRecord;

// A connection whose reader has stopped and that shows no progress for this
// long is closed.
inline constexpr std::int64_t kIdleSeconds = 600;

// 1 while the accept thread and the page thread are to run.
std::atomic<int>& servers_running();

// The first record of the connection list (nullptr when empty).
Connection* first_connection();

// Makes `connection` the last record (caller holds the GlobalLock).
void append_connection(Connection* connection);

// True when `connection` is non-null and currently in the list.
bool is_listed(const Connection* connection);

// Releases the record's file and sockets, unlinks and frees it.
void remove_connection(Connection* connection);

// True when a live connection is bound to `user` (as the user it acts for
// or as the owner of an attachment it serves).
bool is_user_bound(const UserRecord& user);

// The browser connections as the administration asks after them: whether
// any is listed, and (before a user is deleted) whether one is bound to it.
class ListedConnections final : public LiveConnections {
public:
    bool any() const override { return first_connection() != nullptr; }
    bool is_bound(const UserRecord& user) const override { return is_user_bound(user); }
};

// Takes an accepted browser socket of the browser at `peer_address` (IPv4,
// network byte order): admits it under the connection limits, allocates,
// lists and starts the reader of its record ("Busy!" over a limit or when
// memory is short). `over_tls` marks a socket that carries what the HTTPS
// relay decrypted.
void take_connection(int socket, std::uint32_t peer_address, bool over_tls = false);

// Thread bodies.
void accept_thread_main(int listen_socket);
void page_thread_main();
void reader_thread_main(Connection* connection);

// One walk of the page thread over all records (the page thread's loop runs
// it every 10 ms, or as soon as a request state changes).
void walk_connections();

// Ends every connection still listed (sockets shut, threads joined, records
// removed); for the end of the program, after the page thread has ended.
void end_all_connections();

// end_sending_side (the browser sees the end of the response, and the close
// does not reset the connection), then the descriptor is closed.
void close_browser_socket(int socket);

}  // namespace qavo

/*
 * Runs the life of browser connections across threads. The accept thread makes a record for a new
 * socket, puts it in a linked list and starts its reader thread, which reads the request and then
 * waits until the response is finished. The page thread walks the list again and again, runs a
 * step for each record, ends idle ones and removes those that are released and have no running
 * thread. start_worker gives a record a second thread. Changes to the list need the global lock,
 * and release_record joins a record's threads before the record is deleted.
 */
#include "http/server_threads.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "common/local_seconds.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/request_reader.h"
#include "platform/global_lock.h"

namespace qavo {

namespace {

constexpr int kWalkWaitMs = 10;

std::atomic<Connection*> g_first{nullptr};

bool state_is_done(std::int16_t state) {
    return state == request_state::finished || state == request_state::released;
}

// Wakes whatever waits on the socket without closing it: a thread may still
// hold the descriptor, which must not be reused under its feet. The record's
// removal closes it once no thread of the record runs.
void shut_socket(int socket) {
    if (socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

// An accept failure that says nothing about the listening socket itself:
// the thread goes on. Any other failure (the socket was closed) ends it.
bool accept_failure_is_passing(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

void refuse_busy(int socket) {
    static const char kBusy[] = "Busy!\r\n";
    ::send(socket, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
    close_browser_socket(socket);
}

void take_connection(int socket) {
    Connection* connection = new (std::nothrow) Connection;
    if (connection == nullptr) {
        refuse_busy(socket);
        return;
    }
    // Filled in before append_connection, since the page thread may step the record as soon as it
    // is listed.
    connection->browser_socket = socket;
    connection->last_activity.store(local_seconds_now());
    GlobalLockGuard guard(global_lock());
    append_connection(connection);
    // The reader waits for the state mutex before it starts, so its handle
    // is stored in the record before it can end.
    std::lock_guard<std::mutex> gate(connection->state_mutex);
    try {
        connection->reader_running.store(true);
        connection->reader_thread = std::thread(reader_thread_main, connection);
    } catch (const std::system_error&) {
        // No reader: the idle rule releases the record.
        connection->reader_running.store(false);
    }
}

// Must not be called with the global lock held: the reader takes it in is_listed before it ends,
// and the join would wait forever.
void release_record(Connection* connection) {
    if (connection->reader_thread.joinable()) {
        connection->reader_thread.join();
    }
    if (connection->worker_thread.joinable()) {
        connection->worker_thread.join();
    }
    remove_connection(connection);
}

// Closes a connection that made no progress for the idle time.
void apply_idle_rule(Connection& connection) {
    std::int64_t now = local_seconds_now();
    if (now <= connection.last_activity.load() + kIdleSeconds) {
        return;
    }
    // Restarts the clock, so the rule does not fire on every walk while the record's threads are
    // still ending.
    connection.last_activity.store(now);
    if (connection.user != nullptr) {
        connection.user->busy_flag.store(0);
    }
    shut_socket(connection.browser_socket);
    shut_socket(connection.mail_socket);
    if (get_request_state(connection) != request_state::released) {
        set_request_state(connection, request_state::finished);
        // A running reader moves the state from finished to released itself; without one it is
        // done here, or the walk could not remove the record.
        if (!connection.reader_running.load()) {
            set_request_state(connection, request_state::released);
        }
    }
}

bool record_can_go(const Connection& connection) {
    return !connection.reader_running.load() && !connection.worker_running.load();
}

}  // namespace

std::atomic<int>& servers_running() {
    static std::atomic<int> running{0};
    return running;
}

Connection* first_connection() { return g_first.load(); }

// The caller holds the global lock, as take_connection does; it is not taken here. The link is
// cleared before the record is published, because the page thread follows the links without the
// lock.
void append_connection(Connection* connection) {
    connection->link.store(nullptr);
    Connection* last = g_first.load();
    if (last == nullptr) {
        g_first.store(connection);
        return;
    }
    while (last->link.load() != nullptr) {
        last = last->link.load();
    }
    last->link.store(connection);
}

// The pointer is compared and not followed, so a record already deleted may be asked about.
bool is_listed(const Connection* connection) {
    if (connection == nullptr) {
        return false;
    }
    GlobalLockGuard guard(global_lock());
    for (Connection* p = g_first.load(); p != nullptr; p = p->link.load()) {
        if (p == connection) {
            return true;
        }
    }
    return false;
}

void close_browser_socket(int socket) {
    if (socket < 0) {
        return;
    }
    ::shutdown(socket, SHUT_WR);
    char discard[4096];
    // Closing a TCP socket with unread input can send a reset that costs the browser the end of
    // the response, so waiting input is discarded first. Sixteen reads of 4096 bytes limit this to
    // 65536 bytes, and MSG_DONTWAIT keeps it from blocking.
    for (int i = 0; i < 16; ++i) {
        if (::recv(socket, discard, sizeof discard, MSG_DONTWAIT) <= 0) {
            break;
        }
    }
    ::close(socket);
}

void remove_connection(Connection* connection) {
    if (connection->open_file >= 0) {
        ::close(connection->open_file);
        connection->open_file = -1;
    }
    close_browser_socket(connection->browser_socket);
    connection->browser_socket = -1;
    if (connection->mail_socket >= 0) {
        ::close(connection->mail_socket);
        connection->mail_socket = -1;
    }
    GlobalLockGuard guard(global_lock());
    Connection* previous = nullptr;
    for (Connection* p = g_first.load(); p != nullptr; p = p->link.load()) {
        if (p != connection) {
            previous = p;
            continue;
        }
        Connection* next = p->link.load();
        if (previous == nullptr) {
            g_first.store(next);
        } else {
            previous->link.store(next);
        }
        delete connection;
        return;
    }
}

bool is_user_bound(const UserRecord& user) {
    GlobalLockGuard guard(global_lock());
    for (Connection* p = g_first.load(); p != nullptr; p = p->link.load()) {
        if (p->user == &user || p->attachment_user == &user) {
            return true;
        }
    }
    return false;
}

bool start_worker(Connection& connection, WorkerEntry entry) {
    // Assigning to a std::thread that is still joinable ends the program, so the old handle is
    // joined first; this blocks if that worker still runs.
    if (connection.worker_thread.joinable()) {
        connection.worker_thread.join();  // the last worker has ended
    }
    std::lock_guard<std::mutex> gate(connection.state_mutex);
    try {
        connection.worker_running.store(true);
        connection.worker_thread = std::thread([&connection, entry] {
            { std::lock_guard<std::mutex> wait_for_handle(connection.state_mutex); }
            entry(connection);
            // Cleared before the wake-up, so that the walk it starts can find the record free to
            // go.
            connection.worker_running.store(false);
            wake_page_thread();
        });
    } catch (const std::system_error&) {
        connection.worker_running.store(false);
        return false;
    }
    return true;
}

void reader_thread_main(Connection* connection) {
    { std::lock_guard<std::mutex> wait_for_handle(connection->state_mutex); }
    reset_reader(*connection);
    // Read: each pass waits at most a second for the browser's bytes.
    for (;;) {
        connection->last_activity.store(local_seconds_now());
        int result = read_request_pass(*connection);
        if (result != 0 || state_is_done(get_request_state(*connection)) ||
            servers_running().load() == 0) {
            break;
        }
    }
    // Wait until the response is finished.
    while (!state_is_done(wait_request_state(*connection, request_state::finished,
                                             request_state::released, kWalkWaitMs)) &&
           is_listed(connection) && servers_running().load() != 0) {
    }
    if (is_listed(connection)) {
        set_request_state(*connection, request_state::released);
    }
    connection->reader_running.store(false);
    wake_page_thread();
}

// The walk holds no lock over the list: the page thread itself removes records here, and an append
// only adds at the tail.
void walk_connections() {
    Connection* connection = g_first.load();
    while (connection != nullptr) {
        run_page_step(*connection);
        apply_idle_rule(*connection);
        Connection* next = connection->link.load();
        if (get_request_state(*connection) == request_state::released &&
            record_can_go(*connection)) {
            release_record(connection);
            // With A, B, C listed and B released, the walk goes A, B, A, C. It still ends, as
            // every restart has removed a record.
            next = g_first.load();  // the walk starts again from the head
        }
        connection = next;
    }
}

void page_thread_main() {
    while (servers_running().load() != 0) {
        // Read before the walk, so that a wake-up during the walk changes the generation and is
        // not slept through.
        std::uint64_t seen = page_thread_generation();
        walk_connections();
        wait_page_thread_wakeup(seen, kWalkWaitMs);
    }
}

void accept_thread_main(int listen_socket) {
    while (servers_running().load() != 0) {
        int socket = ::accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (!accept_failure_is_passing(errno)) {
                return;  // the listening socket was closed
            }
            // When descriptors or memory run out, the pending connection stays queued, so accept
            // would fail again at once and the loop would spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ::poll(nullptr, 0, kWalkWaitMs);  // let some connection end first
            }
            continue;
        }
        take_connection(socket);
    }
}

// Call it with servers_running at 0 and the page thread ended: a waiting reader leaves its loop on
// that count, and two threads must not remove the same record. Every listed socket is shut before
// the first join, so the threads can end side by side.
void end_all_connections() {
    for (Connection* p = g_first.load(); p != nullptr; p = p->link.load()) {
        shut_socket(p->browser_socket);
        shut_socket(p->mail_socket);
        p->state_changed.notify_all();
    }
    while (Connection* connection = g_first.load()) {
        release_record(connection);
    }
}

}  // namespace qavo

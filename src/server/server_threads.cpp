#include "server/server_threads.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "common/local_seconds.h"
#include "platform/global_lock.h"
#include "platform/monotonic_clock.h"
#include "platform/socket_options.h"
#include "config/connection_limits.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "server/connection_admission.h"
#include "server/request_dispatcher.h"
#include "server/request_reader.h"
#include "server/request_timer.h"

namespace qavo {

namespace {

constexpr int kWalkWaitMs = 10;

std::atomic<Connection*> g_first{nullptr};
Connection* g_last = nullptr;  // under the GlobalLock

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

// The reader threads. Every connection gets a reader thread of its own at
// once; a thread whose connection has gone waits a while for the next one
// instead of ending, since starting a thread for every connection would be
// the busiest part of a busy server. A waiting thread is handed its next
// connection directly (the one that waited least is taken first).
class ReaderThreads {
public:
    static constexpr int kSpareSeconds = 30;

    // False when no thread was free and none could be started.
    bool serve(Connection* connection) {
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = false;
            if (!free_.empty()) {
                slot = free_.back();
                free_.pop_back();
            }
        }
        if (slot != nullptr) {
            slot->connection = connection;
            slot->ready.release();
            return true;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++alive_;
        }
        try {
            std::thread(&ReaderThreads::run, this, connection).detach();
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> guard(mutex_);
            --alive_;
            all_ended_.notify_all();
            return false;
        }
        return true;
    }

    // Ends the threads that wait for work (after the last connection).
    void stop() {
        std::unique_lock<std::mutex> guard(mutex_);
        stopping_ = true;
        for (Slot* slot : free_) {
            slot->connection = nullptr;
            slot->ready.release();
        }
        free_.clear();
        all_ended_.wait(guard, [this] { return alive_ == 0; });
    }

private:
    struct Slot {
        std::binary_semaphore ready{0};
        Connection* connection = nullptr;  // nullptr: end
    };

    // Waits for the next connection; nullptr when the thread is to end.
    Connection* next_connection(Slot& slot) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopping_) {
                return nullptr;
            }
            free_.push_back(&slot);
        }
        if (!slot.ready.try_acquire_for(std::chrono::seconds(kSpareSeconds))) {
            std::unique_lock<std::mutex> guard(mutex_);
            auto mine = std::find(free_.begin(), free_.end(), &slot);
            if (mine != free_.end()) {
                free_.erase(mine);
                return nullptr;  // not needed for a while
            }
            guard.unlock();
            slot.ready.acquire();  // taken just now: the connection is coming
        }
        return slot.connection;
    }

    void run(Connection* connection) {
        Slot slot;
        while (connection != nullptr) {
            reader_thread_main(connection);
            connection = next_connection(slot);
        }
        std::lock_guard<std::mutex> guard(mutex_);
        --alive_;
        all_ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable all_ended_;
    std::vector<Slot*> free_;
    int alive_ = 0;
    bool stopping_ = false;
};

ReaderThreads& reader_threads() {
    static ReaderThreads threads;
    return threads;
}

}  // namespace

void take_connection(int socket, std::uint32_t peer_address, bool over_tls) {
    if (!connection_admission().admit(peer_address, active_connection_limits())) {
        refuse_busy(socket);
        return;
    }
    Connection* connection = new (std::nothrow) Connection;
    if (connection == nullptr) {
        connection_admission().release(peer_address);
        refuse_busy(socket);
        return;
    }
    connection->browser_socket = socket;
    connection->peer_address = peer_address;
    connection->admitted = true;
    connection->over_tls = over_tls;
    connection->last_activity.store(local_seconds_now());
    connection->reader_running.store(true);
    {
        GlobalLockGuard guard(global_lock());
        append_connection(connection);
    }
    if (!reader_threads().serve(connection)) {
        // No reader: the idle rule releases the record.
        connection->reader_running.store(false);
    }
}

namespace {

void release_record(Connection* connection) {
    if (connection->worker_thread.joinable()) {
        connection->worker_thread.join();
    }
    remove_unsent_uploads(*connection);
    remove_connection(connection);
}

// Closes a connection that made no progress for the idle time.
void apply_idle_rule(Connection& connection, std::int64_t now) {
    if (now <= connection.last_activity.load() + kIdleSeconds) {
        return;
    }
    connection.last_activity.store(now);
    if (connection.user != nullptr) {
        connection.user->busy_flag.store(0);
    }
    shut_socket(connection.browser_socket);
    shut_socket(connection.mail_socket);
    if (get_request_state(connection) != request_state::released) {
        set_request_state(connection, request_state::finished);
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

void append_connection(Connection* connection) {
    connection->link.store(nullptr);
    connection->listed.store(true);
    if (g_first.load() == nullptr) {
        g_first.store(connection);
    } else {
        g_last->link.store(connection);
    }
    g_last = connection;
}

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
    end_sending_side(socket);
    ::close(socket);
}

namespace {

// Takes the record out of the connection list; false when it was not in it.
bool unlink_connection(Connection* connection) {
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
        if (g_last == connection) {
            g_last = previous;
        }
        connection->listed.store(false);
        if (connection->admitted) {
            connection_admission().release(connection->peer_address);
        }
        return true;
    }
    return false;
}

}  // namespace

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
    if (unlink_connection(connection)) {
        // Outside the lock: emptying the storage for reuse takes a while,
        // and a new browser's record waits for the lock to be listed.
        delete connection;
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

void reader_thread_main(Connection* connection) {
    reset_reader(*connection);
    // Read: each pass waits at most a second for the browser's bytes; a
    // request that comes too slowly is given up like a closed one.
    RequestTimer timer(active_connection_limits(), monotonic_milliseconds());
    int result = 0;
    while (result == 0 && !state_is_done(get_request_state(*connection)) &&
           servers_running().load() != 0) {
        connection->last_activity.store(local_seconds_now());
        result = read_request_pass(*connection);
        bool in_body = connection->reader_phase >= reader_phase::urlencoded;
        if (result == 0 && timer.too_slow(in_body, connection->request_bytes, monotonic_milliseconds())) {
            result = -1;
        }
    }
    if (result < 0 && get_request_state(*connection) == request_state::reading) {
        // The browser went away before its request was complete: nothing can
        // be answered and nothing will make progress, so the record goes now
        // rather than holding its thread until the idle rule.
        set_request_state(*connection, request_state::finished);
    }
    // Wait until the response is finished. (The reader asks its own record
    // whether it is still listed: a record is never freed while its reader
    // runs, so the flag can be read without walking the list.)
    while (!state_is_done(wait_request_state(*connection, request_state::finished,
                                             request_state::released, kWalkWaitMs)) &&
           connection->listed.load() && servers_running().load() != 0) {
    }
    if (connection->listed.load()) {
        set_request_state(*connection, request_state::released);
        // The response is complete: the browser may see the end now. The
        // descriptor itself is closed when the record goes.
        end_sending_side(connection->browser_socket);
    }
    connection->reader_running.store(false);
    wake_page_thread();
}

void walk_connections() {
    std::int64_t now = local_seconds_now();
    Connection* connection = g_first.load();
    while (connection != nullptr) {
        run_page_step(*connection);
        apply_idle_rule(*connection, now);
        Connection* next = connection->link.load();
        if (get_request_state(*connection) == request_state::released &&
            record_can_go(*connection)) {
            release_record(connection);
            next = g_first.load();  // the walk starts again from the head
        }
        connection = next;
    }
}

void page_thread_main() {
    while (servers_running().load() != 0) {
        std::uint64_t seen = page_thread_generation();
        walk_connections();
        wait_page_thread_wakeup(seen, kWalkWaitMs);
    }
}

void accept_thread_main(int listen_socket) {
    while (servers_running().load() != 0) {
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        int socket = ::accept4(listen_socket, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                               SOCK_CLOEXEC);
        if (socket < 0) {
            if (!accept_failure_is_passing(errno)) {
                return;  // the listening socket was closed
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ::poll(nullptr, 0, kWalkWaitMs);  // let some connection end first
            }
            continue;
        }
        send_without_delay(socket);
        take_connection(socket, peer.sin_addr.s_addr);
    }
}

void end_all_connections() {
    for (Connection* p = g_first.load(); p != nullptr; p = p->link.load()) {
        shut_socket(p->browser_socket);
        shut_socket(p->mail_socket);
        p->state_changed.notify_all();
    }
    while (Connection* connection = g_first.load()) {
        while (!record_can_go(*connection)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        release_record(connection);
    }
    reader_threads().stop();
}

}  // namespace qavo

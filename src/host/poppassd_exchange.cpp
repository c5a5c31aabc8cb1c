#include "host/poppassd_exchange.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/global_lock.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "mail/poppassd_client.h"
#include "server/request_dispatcher.h"

namespace qavo {

namespace {

// The worker's form slots: user_id, user_pass0, user_pass1.
constexpr int kPop3UserSlot = 0;
constexpr int kOldPasswordSlot = 1;
constexpr int kNewPasswordSlot = 2;

// A server that accepts but never closes would keep the worker forever (the
// idle rule that ends a browser's exchange does not see this record): after
// this long the exchange is ended from here.
constexpr long kExchangePatienceMilliseconds = 2 * kMailServerPatienceSeconds * 1000;
constexpr long kPollMilliseconds = 10;

void put_slot(Connection& connection, int slot, std::string_view text) {
    std::snprintf(connection.form_slots[slot], form_slot::capacity, "%.*s", static_cast<int>(text.size()),
                  text.data());
}

void sleep_milliseconds(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Waits for the worker thread to end, ending the exchange once it has
// taken too long.
void wait_for_worker(Connection& connection) {
    long waited = 0;
    while (connection.worker_running.load()) {
        if (waited == kExchangePatienceMilliseconds) {
            set_request_state(connection, request_state::finished);
            ::shutdown(connection.mail_socket, SHUT_RDWR);
        }
        sleep_milliseconds(kPollMilliseconds);
        waited += kPollMilliseconds;
    }
    if (connection.worker_thread.joinable()) {
        connection.worker_thread.join();
    }
}

struct ClosingRecord {
    void operator()(Connection* connection) const {
        if (connection->mail_socket >= 0) {
            ::close(connection->mail_socket);
        }
        delete connection;
    }
};

}  // namespace

int PoppassdExchange::change_password(UserRecord& user, std::string_view pop3_user, std::string_view old_password,
                                      std::string_view new_password) {
    // A console process has no server that lent the worker at its start.
    lend_poppassd_worker(mail_workers());
    std::unique_ptr<Connection, ClosingRecord> connection(new (std::nothrow) Connection);
    if (!connection) {
        return kNotStarted;
    }
    StartResult started;
    {
        GlobalLockGuard lock(global_lock());
        put_slot(*connection, kPop3UserSlot, pop3_user);
        put_slot(*connection, kOldPasswordSlot, old_password);
        put_slot(*connection, kNewPasswordSlot, new_password);
        connection->user = &user;
        connection->progress_code = poppassd_progress::no_connection;
        started = start_poppassd_at(*connection, config_.settings.pop3_server.c_str());
    }
    if (started == StartResult::no_worker) {
        return kNotStarted;
    }
    if (started == StartResult::started) {
        wait_for_worker(*connection);
    }
    return connection->progress_code.load();
}

std::unique_ptr<PoppassdRunner> PoppassdExchange::make(const Configuration& config) {
    return std::make_unique<PoppassdExchange>(config);
}

}  // namespace qavo

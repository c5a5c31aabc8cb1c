/*
 * Holds the process-wide table of worker entries and runs an entry on the connection's own thread,
 * one at a time.
 */
#include "http/mail_workers.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "http/connection.h"

namespace qavo {

MailWorkers& mail_workers() {
    static MailWorkers workers;
    return workers;
}

bool start_worker(Connection& connection, WorkerEntry entry) {
    // Assigning to a joinable std::thread would end the program. The join comes before the lock
    // because a starting worker takes state_mutex itself.
    if (connection.worker_thread.joinable()) {
        connection.worker_thread.join();  // the last worker has ended
    }
    std::lock_guard<std::mutex> gate(connection.state_mutex);
    try {
        connection.worker_running.store(true);
        connection.worker_thread = std::thread([&connection, entry] {
            { std::lock_guard<std::mutex> wait_for_handle(connection.state_mutex); }
            entry(connection);
            connection.worker_running.store(false);
            wake_page_thread();
        });
    } catch (const std::system_error&) {
        // No worker exists to clear the flag.
        connection.worker_running.store(false);
        return false;
    }
    return true;
}

}  // namespace qavo

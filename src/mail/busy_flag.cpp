#include "mail/busy_flag.h"

#include <condition_variable>
#include <mutex>

#include "config/user_record.h"

namespace qavo {

namespace {

constexpr int kLookMs = 10;

std::mutex& release_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& released() {
    static std::condition_variable condition;
    return condition;
}

bool try_claim(UserRecord& user) {
    int expected = 0;
    return user.busy_flag.compare_exchange_strong(expected, 1);
}

}  // namespace

bool claim_busy_flag(UserRecord& user, bool (*give_up)(const void* context), const void* context) {
    std::unique_lock<std::mutex> lock(release_mutex());
    while (!try_claim(user)) {
        if (give_up != nullptr && give_up(context)) {
            return false;
        }
        // A release between the failed claim and this wait takes the mutex
        // before it notifies, so the wake-up is not lost.
        released().wait_for(lock, std::chrono::milliseconds(kLookMs));
    }
    return true;
}

bool busy_flag_held(const UserRecord& user) { return user.busy_flag.load() != 0; }

void release_busy_flag(UserRecord& user) {
    {
        std::lock_guard<std::mutex> lock(release_mutex());
        user.busy_flag.store(0);
    }
    released().notify_all();
}

}  // namespace qavo

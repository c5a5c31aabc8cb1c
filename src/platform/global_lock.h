// The program-wide re-entrant lock that guards the connection list, the
// user list, the settings and the settings file, and the address-book texts;
// and the single-instance guard of a home folder.
#pragma once

#include <mutex>
#include <string>

namespace qavo {

std::recursive_mutex& global_lock();
using GlobalLockGuard = std::lock_guard<std::recursive_mutex>;

// An exclusive flock on a file (by default "<home>/qavo.lock") held for the
// life of the object. Only one running server per home holds it.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // False when another process holds the lock (or the file cannot be made).
    bool acquire(const std::string& lock_path);
    void release();
    bool held() const { return fd_ >= 0; }

    // True when some process holds the lock right now; takes nothing.
    static bool is_held_elsewhere(const std::string& lock_path);

private:
    int fd_ = -1;
};

}  // namespace qavo

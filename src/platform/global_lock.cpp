/*
 * Provides one process-wide mutex, built on first use, and a file lock whose ownership is the open
 * descriptor in fd_.
 */
#include "platform/global_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qavo {

std::recursive_mutex& global_lock() {
    static std::recursive_mutex lock;
    return lock;
}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::acquire(const std::string& lock_path) {
    release();
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// May be called repeatedly; the lock file itself stays on disk.
void InstanceLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

bool InstanceLock::is_held_elsewhere(const std::string& lock_path) {
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;  // no lock file: nobody ever started here
    }
    // A fresh open conflicts even with a lock this same process holds.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

}  // namespace qavo

/*
 * Counts open connections, in all and per client address, under one mutex. Each admit() that
 * returned true needs one release() with the same address; open_ stays the sum of the map's
 * counts.
 */
#include "server/connection_admission.h"

namespace qavo {

bool ConnectionAdmission::admit(std::uint32_t address, const ConnectionLimits& limits) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (open_ >= limits.max_connections) {
        return false;
    }
    int& from_address = open_from_[address];
    if (from_address >= limits.max_connections_per_address) {
        // The lookup above created an entry for a new address. With a limit of 0 it must go again,
        // or each refused address would leave one behind.
        if (from_address == 0) {
            open_from_.erase(address);
        }
        return false;
    }
    ++from_address;
    ++open_;
    return true;
}

void ConnectionAdmission::release(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = open_from_.find(address);
    if (found == open_from_.end()) {
        return;
    }
    --open_;
    if (--found->second == 0) {
        open_from_.erase(found);
    }
}

int ConnectionAdmission::open_connections() {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

int ConnectionAdmission::open_connections_from(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = open_from_.find(address);
    return found == open_from_.end() ? 0 : found->second;
}

ConnectionAdmission& connection_admission() {
    static ConnectionAdmission admission;
    return admission;
}

}  // namespace qavo

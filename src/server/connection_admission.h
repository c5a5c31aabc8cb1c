// Which new browser connections the accept thread takes: at most so many
// open at once in all and so many from one client address
// (config/connection_limits.h). One address cannot fill the server, and
// the rest wait a short time at most, since slow requests are cut off.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "config/connection_limits.h"

namespace qavo {

class ConnectionAdmission {
public:
    // True when the connection may be taken; it is then counted until
    // `release`.
    bool admit(std::uint32_t address, const ConnectionLimits& limits);
    void release(std::uint32_t address);

    int open_connections();
    int open_connections_from(std::uint32_t address);

private:
    std::mutex mutex_;
    int open_ = 0;
    std::unordered_map<std::uint32_t, int> open_from_;
};

// The count of the running server.
ConnectionAdmission& connection_admission();

}  // namespace qavo

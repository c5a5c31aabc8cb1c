// Limits that keep slow or greedy clients from holding the server: how many
// browser connections may be open in all and from one address, and how
// fast a request must arrive. They live in a small file of their own in the
// home, "connection_limits.txt" (lines "key=value"), so the settings file
// stays byte for byte what it is; the file holds only the limits that
// differ from their defaults and is removed when none does.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qavo {

struct ConnectionLimits {
    int max_connections = 256;              // browser connections open at once
    int max_connections_per_address = 32;   // of them from one client address
    int request_seconds = 30;               // for the request head (and a body's start)
    int request_min_bytes_per_second = 1024;  // a body's least average rate after that
};

struct ConnectionLimitKey {
    const char* name;
    int ConnectionLimits::*field;
    int min;
    int max;
};

inline constexpr const char* kConnectionLimitsFile = "connection_limits.txt";

// Every limit by its key name (the name `qavo admin settings` uses).
std::span<const ConnectionLimitKey> connection_limit_keys();
const ConnectionLimitKey* find_connection_limit_key(std::string_view name);

// Reads "key=value" lines; a line that names no limit or holds a value out
// of range is an error (its text in `error`), and the limits keep their
// values for it.
bool parse_connection_limits(std::string_view text, ConnectionLimits& limits, std::string& error);

// The lines of the limits that differ from their defaults.
std::string format_connection_limits(const ConnectionLimits& limits);

// From the file in the home; defaults when there is none.
bool load_connection_limits(ConnectionLimits& limits, std::string& error);
// Writes the file (or removes it when every limit has its default).
bool save_connection_limits(const ConnectionLimits& limits);

// The limits the running server applies: read by every new connection,
// set at the start and again whenever the administrator saves new limits,
// so a change through `qavo admin settings set` on the running server
// holds from the next connection on.
ConnectionLimits active_connection_limits();
void apply_connection_limits(const ConnectionLimits& limits);

}  // namespace qavo

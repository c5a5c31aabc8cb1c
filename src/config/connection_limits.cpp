/*
 * Parses, formats, stores and hands out the connection limits. One table of names, member pointers
 * and ranges drives both parsing and formatting, so neither names a limit itself. The limits in
 * the file and the active ones are separate: loading or saving leaves the active copy alone until
 * apply_connection_limits is called.
 */
#include "config/connection_limits.h"

#include <array>
#include <charconv>
#include <mutex>

#include "platform/files.h"

namespace qavo {

namespace {

// The array size has to match the number of rows: a row left empty would have a null name, which
// the lookup must not compare with.
constexpr std::array<ConnectionLimitKey, 4> kKeys = {{
    {"max_connections", &ConnectionLimits::max_connections, 1, 100000},
    {"max_connections_per_address", &ConnectionLimits::max_connections_per_address, 1, 100000},
    {"request_seconds", &ConnectionLimits::request_seconds, 1, 3600},
    {"request_min_bytes_per_second", &ConnectionLimits::request_min_bytes_per_second, 1, 100000000},
}};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool parse_line(std::string_view line, ConnectionLimits& limits, std::string& error) {
    std::size_t equals = line.find('=');
    const ConnectionLimitKey* key =
        equals == std::string_view::npos ? nullptr : find_connection_limit_key(trimmed(line.substr(0, equals)));
    if (key == nullptr) {
        error = "no such limit: " + std::string(line);
        return false;
    }
    std::string_view value = trimmed(line.substr(equals + 1));
    int number = 0;
    auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number has to fill the whole value: "12x" stops early and is refused, as are an empty
    // value and one too large for int. For request_seconds, 3600 passes and 3601 does not.
    if (failure != std::errc{} || end != value.data() + value.size() || number < key->min || number > key->max) {
        error = std::string(key->name) + ": the value must be a number from " + std::to_string(key->min) +
                " to " + std::to_string(key->max);
        return false;
    }
    // Reached only after every check, so a refused line leaves the earlier value in place.
    limits.*(key->field) = number;
    return true;
}

}  // namespace

std::span<const ConnectionLimitKey> connection_limit_keys() { return kKeys; }

const ConnectionLimitKey* find_connection_limit_key(std::string_view name) {
    for (const ConnectionLimitKey& key : kKeys) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

bool parse_connection_limits(std::string_view text, ConnectionLimits& limits, std::string& error) {
    bool all_read = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack a newline; then the whole rest is taken, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() != '#' && !parse_line(line, limits, error)) {
            // Reading goes on after a bad line, so later good lines still count; the error text is
            // that of the last bad line.
            all_read = false;
        }
    }
    return all_read;
}

std::string format_connection_limits(const ConnectionLimits& limits) {
    const ConnectionLimits defaults;
    std::string text;
    for (const ConnectionLimitKey& key : kKeys) {
        if (limits.*(key.field) != defaults.*(key.field)) {
            text += std::string(key.name) + "=" + std::to_string(limits.*(key.field)) + "\n";
        }
    }
    return text;
}

bool load_connection_limits(ConnectionLimits& limits, std::string& error) {
    // Start from the defaults, since the file lists only what differs and may be absent or
    // unreadable.
    limits = ConnectionLimits{};
    std::string text;
    if (!file_exists(kConnectionLimitsFile)) {
        return true;
    }
    if (!read_whole_file(kConnectionLimitsFile, text)) {
        error = std::string("cannot read ") + kConnectionLimitsFile;
        return false;
    }
    return parse_connection_limits(text, limits, error);
}

bool save_connection_limits(const ConnectionLimits& limits) {
    std::string text = format_connection_limits(limits);
    if (text.empty()) {
        // An empty text means that every limit has its default. A file that is already absent
        // counts as success.
        return !file_exists(kConnectionLimitsFile) || remove_file(kConnectionLimitsFile);
    }
    return replace_file(kConnectionLimitsFile, text, 0644);
}

namespace {

struct ActiveLimits {
    std::mutex mutex;
    ConnectionLimits limits;
};

ActiveLimits& active_limits() {
    // Built on the first call, which the language makes safe even when several threads arrive at
    // once.
    static ActiveLimits active;
    return active;
}

}  // namespace

ConnectionLimits active_connection_limits() {
    // The copy is made under the lock, so a caller gets all limits from the same apply call, not a
    // mixture of old and new.
    std::lock_guard<std::mutex> lock(active_limits().mutex);
    return active_limits().limits;
}

void apply_connection_limits(const ConnectionLimits& limits) {
    std::lock_guard<std::mutex> lock(active_limits().mutex);
    active_limits().limits = limits;
}

}  // namespace qavo

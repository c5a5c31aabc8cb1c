/*
 * Ties login attempts to the shared failure ledger by the peer address of the connection, and
 * turns each reported failure into one line on stderr. Checking and counting read the same
 * monotonic clock, so their times can be compared.
 */
#include "http/login_guard.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "platform/monotonic_clock.h"
#include "http/connection.h"

namespace qavo {

namespace {

std::int64_t monotonic_seconds() { return monotonic_milliseconds() / 1000; }

constexpr char kHexDigits[] = "0123456789abcdef";

// The backslash is escaped too, as \x5c, so a typed "\x20" cannot pass for an escaped blank.
bool shown_as_is(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '\\'; }

void append_escaped(std::string& line, std::string_view name) {
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (shown_as_is(byte)) {
            line += c;
        } else {
            line += "\\x";
            // High half first: a line feed, 0x0A, gives "0" and "a", written \x0a.
            line += kHexDigits[byte >> 4];
            line += kHexDigits[byte & 0x0F];
        }
    }
}

}  // namespace

bool login_blocked(const Connection& connection) {
    return login_failures().blocked(connection.peer_address, monotonic_seconds());
}

std::string login_failure_line(std::string_view user_name, ClientAddress address, const char* reason) {
    char address_text[INET_ADDRSTRLEN] = "";
    in_addr raw{address};
    ::inet_ntop(AF_INET, &raw, address_text, sizeof address_text);
    std::string line = "login failed: user=";
    append_escaped(line, user_name);
    line += " address=";
    line += address_text;
    line += " reason=";
    line += reason;
    return line;
}

void report_login_failure(const Connection& connection, std::string_view user_name, const char* reason) {
    // A refusal is written but not counted: the block may have run out since the check, and the
    // ledger would then take it as a new failure.
    if (std::strcmp(reason, login_failure::blocked) != 0) {
        login_failures().record_failure(connection.peer_address, monotonic_seconds());
    }
    std::string line = login_failure_line(user_name, connection.peer_address, reason);
    // One call per line: lines of two threads never mix.
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace qavo

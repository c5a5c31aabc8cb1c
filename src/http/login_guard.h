// What the login paths do with a failed or blocked login: count it for the
// client's address (http/login_failures.h) and write one line on stderr,
// which the journal keeps and fail2ban can match:
//
//   login failed: user=NAME address=IP reason=REASON
//
// NAME is the name that was tried, with every byte outside printable ASCII,
// a blank and "\" written as \xHH, so the line stays one line of ASCII
// words; the password never appears.
#pragma once

#include <string>
#include <string_view>

#include "http/login_failures.h"

namespace qavo {

struct Connection;

// Why a login failed, as the line names it.
namespace login_failure {
inline constexpr const char* password = "password";          // form login
inline constexpr const char* basic = "basic";                // browser authentication
inline constexpr const char* check_value = "check-value";    // a link's check value
inline constexpr const char* remote_control = "remote-control";
inline constexpr const char* registration = "registration";
inline constexpr const char* blocked = "blocked";            // refused unseen: the address is blocked
}  // namespace login_failure

// True while logins from the connection's address are refused.
bool login_blocked(const Connection& connection);

// Counts a failure for the connection's address (unless `reason` is
// login_failure::blocked, which only tells) and writes its line.
void report_login_failure(const Connection& connection, std::string_view user_name, const char* reason);

// The line for a failure, without the line end.
std::string login_failure_line(std::string_view user_name, ClientAddress address, const char* reason);

}  // namespace qavo

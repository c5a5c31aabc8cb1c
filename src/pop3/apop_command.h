// The POP3 APOP login: the digest of the greeting's timestamp followed by
// the password proves the password without sending it.
#pragma once

#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

// The timestamp of a greeting: from the first "<" at or after its fourth
// byte to the end of the line (whatever follows the closing ">" included);
// empty when there is no "<".
std::string_view apop_timestamp(std::string_view greeting);

// "APOP <user> <32 lower-case hex digits of MD5(timestamp + password)>\r\n".
// A user name is sent only up to a line end it might hold.
FixedText<160> apop_command(std::string_view greeting, std::string_view user, std::string_view password);

// The part of `text` before its first carriage return or line feed: what a
// command may carry of a stored text without a line end of its own.
std::string_view command_argument(std::string_view text);

}  // namespace qavo

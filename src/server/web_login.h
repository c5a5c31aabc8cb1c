// Web login. Two ways, chosen by the administrator:
//  - form login (the default): the top page's form posts the POP3 user name
//    (or, where allowed, the user's name) and password once; every page
//    after it carries the link suffix "?user=NAME?check=N" in its links, and
//    each request proves its login by that suffix. N, the login check value,
//    is drawn anew at every login (so only the latest login of a user is
//    valid) and stops working an hour after the user's last mail list;
//  - browser authentication: every request to a protected page carries
//    Basic credentials; without them the answer is 401 with a challenge.
#pragma once

#include <cstdint>

#include "config/user_record.h"

namespace qavo {

struct Connection;

// The realm of the Basic challenge.
inline constexpr const char* kBasicRealm = "pop3 user name and password";

// A login stays usable this long after the user's last list.
inline constexpr std::int64_t kLoginLifetimeSeconds = 3600;

// The user whose POP3 user name (or, when login by name is allowed, whose
// name: the login name then becomes the POP3 user name) matches the
// connection's login name and whose password equals its login password.
UserRecord* check_credentials(Connection& connection);

// The login form was posted: login name and password from fields "a" and
// "b"; on success the user is bound, gets a new check value, and the link
// suffix carries both.
void login_from_form(Connection& connection);

// The user and check elements of a URL (form login only): binds the user
// when the check value is the user's current one and the login has not
// expired. On English connections "?lang=eng" ends the link suffix in both
// login modes.
void login_check_from_url(Connection& connection, const char* user_name, LoginCheckValue check);

// The value of an Authorization header, from the byte after "Authorization:"
// and the one byte behind it: "Basic" and base64 of "NAME:PASSWORD". The
// login flag becomes -1, or 1 with the user bound when the credentials pass.
void login_with_basic_credentials(Connection& connection, const char* value);

// A new login check value: 64 unpredictable bits, never 0.
LoginCheckValue new_login_check_value();

// The decimal check value of a link: 0 (which never passes) when it is not
// a number of at most 20 digits below 2^64.
LoginCheckValue parse_login_check_value(const char* digits);

// The answer to a request that needs a login and has none: 401 (with the
// challenge unless refused credentials came) or the not-found status, then
// the login error page; the response is finished.
void send_refusal_answer(Connection& connection);

}  // namespace qavo

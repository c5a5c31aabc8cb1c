/*
 * Finds out which user a request comes from and binds that user to the connection, from a posted
 * form, from the user and check elements of a link, or from Basic credentials. Form and Basic
 * logins compare the password in check_credentials; a link is compared with the check value that
 * the latest form login stored in the user record. Success sets the user and login flag 1, and in
 * form login also the link suffix that the next request brings back. Users are looked up under the
 * global lock, and the login guard is asked before a claimed login is compared.
 */
#include "server/web_login.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/base64.h"
#include "common/constant_time.h"
#include "common/local_seconds.h"
#include "common/text.h"
#include "platform/global_lock.h"
#include "platform/secure_random.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "http/login_guard.h"
#include "http/response_writer.h"
#include "page_kit/error_pages.h"

namespace qavo {

namespace {

// Longest name, without its NUL, that a link suffix carries, and the limit for name and password
// in Basic credentials.
constexpr std::size_t kNameBytes = 39;

// The user named `text`: by POP3 user name, or by name where that is
// allowed. `by_name` tells which one matched.
UserRecord* find_login_user(const char* text, bool& by_name) {
    Configuration& config = configuration();
    by_name = false;
    UserRecord* user = find_user_by_pop3_user(config.users, text);
    // The POP3 user name wins: when the text is one user's POP3 user name and another user's name,
    // the first is returned and by_name stays false.
    if (user == nullptr && config.settings.login_by_name) {
        user = find_user_by_name(config.users, text);
        by_name = user != nullptr;
    }
    return user;
}

// Has to run after set_user_suffix, which replaces the whole suffix; together they give
// "?user=NAME?check=N?lang=eng".
void append_language(Connection& connection) {
    if (connection.language == Language::english) {
        connection.link_suffix.append("?lang=eng");
    }
}

void set_user_suffix(Connection& connection, LoginCheckValue check) {
    // The literal's size counts its NUL, so this is 13 + 39 + 20 + 1 = 73 bytes, enough for the
    // longest name with a 20-digit value.
    char suffix[sizeof "?user=?check=" + kNameBytes + kLoginCheckDigits];
    std::snprintf(suffix, sizeof suffix, "?user=%s?check=%" PRIu64, connection.login_name.c_str(),
                  check);
    connection.link_suffix.assign(suffix);
}

// The user and check value of a link name a login that is still valid.
UserRecord* user_of_link(const char* user_name, LoginCheckValue check, bool& wrong) {
    GlobalLockGuard guard(global_lock());
    bool by_name = false;
    UserRecord* user = find_login_user(user_name, by_name);
    LoginCheckValue current = user != nullptr ? user->login_check_value.load() : 0;
    // The test for 0 matters: an unknown user, or one whose stored value is 0, would otherwise
    // match a link whose check value is 0.
    wrong = !constant_time_equal(check, current) || current == 0;
    if (wrong) {
        return nullptr;
    }
    // The right value after its hour is no guess: it just has run out.
    bool fresh = local_seconds_now() < user->list_time.load() + kLoginLifetimeSeconds;
    // With a list time of 1000 the login passes up to second 4599 and has expired at 4600. Expiry
    // returns null but leaves `wrong` false, so the caller can tell the two apart.
    return fresh ? user : nullptr;
}

// Binds the user when the link's user and check value name a valid login.
// False when the check value is wrong (not when the login merely expired).
bool bind_user_of_link(Connection& connection, const char* user_name, LoginCheckValue check) {
    // Held while the user is bound, as in every lookup of the list.
    GlobalLockGuard guard(global_lock());
    // user_of_link takes the global lock again while this function holds it, so the lock must let
    // its holder enter twice.
    bool wrong = false;
    UserRecord* user = user_of_link(user_name, check, wrong);
    if (user != nullptr) {
        connection.user = user;
        connection.login_flag = 1;
        connection.login_name.assign(std::string_view(user_name));
        // Cut before the suffix is built from it; a longer name would push the check value out of
        // the suffix buffer.
        connection.login_name.truncate(kNameBytes);
        set_user_suffix(connection, check);
    }
    return !wrong;
}

}  // namespace

// Null for an unknown user as well as for a wrong password, so callers report both alike.
UserRecord* check_credentials(Connection& connection) {
    GlobalLockGuard guard(global_lock());
    bool by_name = false;
    UserRecord* user = find_login_user(connection.login_name.c_str(), by_name);
    if (user == nullptr) {
        return nullptr;
    }
    if (by_name) {
        // Done before the password is compared, so a failure report and the later link suffix both
        // carry the POP3 user name.
        connection.login_name.assign(user->pop3_user.view());
    }
    if (!constant_time_equal(user->password.view(), connection.login_password.view())) {
        return nullptr;
    }
    return user;
}

// Draws again on 0, because 0 stands for "no login" in user_of_link and in login_check_from_url.
LoginCheckValue new_login_check_value() {
    for (;;) {
        LoginCheckValue value = secure_random_u64();
        if (value != 0) {
            return value;
        }
    }
}

// Stops at the first character that is no digit, so "12?x" gives 12 and an empty text gives 0.
LoginCheckValue parse_login_check_value(const char* digits) {
    LoginCheckValue value = 0;
    std::size_t count = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        auto digit = static_cast<LoginCheckValue>(*digits - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. For 18446744073709551615
        // the last step compares 1844674407370955161 with the same number and passes; with a final
        // 6 the limit is one lower and the result is 0.
        if (++count > kLoginCheckDigits || value > (UINT64_MAX - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

void login_from_form(Connection& connection) {
    connection.login_name.assign(std::string_view(connection.form_slots[posted_slot::login_name]));
    connection.login_password.assign(
        std::string_view(connection.form_slots[posted_slot::login_password]));
    // While the login is blocked the password is not compared at all, so even the right one does
    // not log in.
    if (login_blocked(connection)) {
        report_login_failure(connection, connection.login_name.view(), login_failure::blocked);
        return;
    }
    UserRecord* user = check_credentials(connection);
    if (user == nullptr) {
        report_login_failure(connection, connection.login_name.view(), login_failure::password);
        return;
    }
    connection.user = user;
    connection.login_flag = 1;
    LoginCheckValue check = new_login_check_value();
    // Overwrites the value of the previous login, whose links stop working from here on.
    user->login_check_value.store(check);
    set_user_suffix(connection, check);
    append_language(connection);
}

void login_check_from_url(Connection& connection, const char* user_name, LoginCheckValue check) {
    // A URL without user and check elements claims no login.
    bool claims_login = user_name[0] != '\0' || check != 0;
    if (!configuration().settings.browser_auth) {
        // Only a claimed login can be blocked or reported. A plain URL still reaches
        // bind_user_of_link, but its check value 0 never binds a user.
        if (claims_login && login_blocked(connection)) {
            report_login_failure(connection, user_name, login_failure::blocked);
        } else if (!bind_user_of_link(connection, user_name, check) && claims_login) {
            report_login_failure(connection, user_name, login_failure::check_value);
        }
    }
    append_language(connection);
}

void login_with_basic_credentials(Connection& connection, const char* value) {
    // Set first, so that each early return below leaves the request marked as refused; only the
    // last line turns it into 1.
    connection.login_flag = -1;
    const char* cursor = value;
    // The command and scratch buffers serve as work space here, so their earlier contents are
    // lost.
    char* token = connection.command;
    if (!next_token(cursor, token, kLineCapacity - 1, " ") || ::strcasecmp(token, "BASIC") != 0) {
        return;
    }
    if (!next_token(cursor, token, kLineCapacity - 1, " ")) {
        return;
    }
    char* decoded = connection.scratch;
    // A token of at most 4095 characters decodes to far less than the buffer.
    std::size_t length = base64_decode(decoded, token, std::strlen(token));
    decoded[length] = '\0';
    const char* credentials = decoded;
    char name[kNameBytes + 1];
    char password[kNameBytes + 1];
    if (!next_token(credentials, name, kNameBytes, ":") ||
        !next_token(credentials, password, kNameBytes, ":")) {
        return;
    }
    connection.login_name.assign(std::string_view(name));
    connection.login_password.assign(std::string_view(password));
    if (login_blocked(connection)) {
        report_login_failure(connection, connection.login_name.view(), login_failure::blocked);
        return;
    }
    UserRecord* user = check_credentials(connection);
    if (user == nullptr) {
        report_login_failure(connection, connection.login_name.view(), login_failure::basic);
        return;
    }
    connection.user = user;
    connection.login_flag = 1;
}

void send_refusal_answer(Connection& connection) {
    if (configuration().settings.browser_auth) {
        send_status_line(connection, "HTTP/1.0 401 Unauthorized\r\n");
        // Flag -1 means credentials came and were refused: the 401 then goes out without a
        // challenge.
        if (connection.login_flag != -1) {
            char challenge[96];
            std::snprintf(challenge, sizeof challenge, "WWW-Authenticate: BASIC realm=\"%s\"\r\n",
                          kBasicRealm);
            connection.output.send(challenge);
        }
        connection.output.send("\r\n");
    } else {
        send_response_header(connection, kStatusNotFound);
    }
    write_login_error_body(connection, true);
    set_request_state(connection, request_state::finished);
}

}  // namespace qavo

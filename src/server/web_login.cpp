#include "server/web_login.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/base64.h"
#include "common/local_seconds.h"
#include "common/text.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "http/response_writer.h"
#include "page_kit/error_pages.h"

namespace qavo {

namespace {

constexpr std::size_t kNameBytes = 39;

// The user named `text`: by POP3 user name, or by name where that is
// allowed. `by_name` tells which one matched.
UserRecord* find_login_user(const char* text, bool& by_name) {
    Configuration& config = configuration();
    by_name = false;
    UserRecord* user = find_user_by_pop3_user(config.users, text);
    if (user == nullptr && config.settings.login_by_name) {
        user = find_user_by_name(config.users, text);
        by_name = user != nullptr;
    }
    return user;
}

void append_language(Connection& connection) {
    if (connection.language == Language::english) {
        connection.link_suffix.append("?lang=eng");
    }
}

void set_user_suffix(Connection& connection, std::int32_t check) {
    char suffix[sizeof "?user=?check=" + kNameBytes + 12];
    std::snprintf(suffix, sizeof suffix, "?user=%s?check=%d", connection.login_name.c_str(),
                  static_cast<int>(check));
    connection.link_suffix.assign(suffix);
}

}  // namespace

UserRecord* check_credentials(Connection& connection) {
    GlobalLockGuard guard(global_lock());
    bool by_name = false;
    UserRecord* user = find_login_user(connection.login_name.c_str(), by_name);
    if (user == nullptr) {
        return nullptr;
    }
    if (by_name) {
        connection.login_name.assign(user->pop3_user.view());
    }
    if (user->password.view() != connection.login_password.view()) {
        return nullptr;
    }
    return user;
}

std::int32_t new_login_check_value() {
    for (;;) {
        std::uint32_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            continue;  // interrupted before the pool gave the bytes: ask again
        }
        auto value = static_cast<std::int32_t>(random & 0x7FFFFFFFu);
        if (value != 0) {
            return value;
        }
    }
}

void login_from_form(Connection& connection) {
    connection.login_name.assign(std::string_view(connection.form_slots[posted_slot::login_name]));
    connection.login_password.assign(
        std::string_view(connection.form_slots[posted_slot::login_password]));
    UserRecord* user = check_credentials(connection);
    if (user == nullptr) {
        return;
    }
    connection.user = user;
    connection.login_flag = 1;
    std::int32_t check = new_login_check_value();
    user->login_check_value.store(check);
    set_user_suffix(connection, check);
    append_language(connection);
}

void login_check_from_url(Connection& connection, const char* user_name, std::int32_t check) {
    if (!configuration().settings.browser_auth) {
        GlobalLockGuard guard(global_lock());
        bool by_name = false;
        UserRecord* user = find_login_user(user_name, by_name);
        if (user != nullptr) {
            std::int32_t current = user->login_check_value.load();
            bool fresh = local_seconds_now() < user->list_time.load() + kLoginLifetimeSeconds;
            if (check == current && current != 0 && fresh) {
                connection.user = user;
                connection.login_flag = 1;
                connection.login_name.assign(std::string_view(user_name));
                connection.login_name.truncate(kNameBytes);
                set_user_suffix(connection, current);
            }
        }
    }
    append_language(connection);
}

void login_with_basic_credentials(Connection& connection, const char* value) {
    connection.login_flag = -1;
    const char* cursor = value;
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
    UserRecord* user = check_credentials(connection);
    if (user != nullptr) {
        connection.user = user;
        connection.login_flag = 1;
    }
}

void send_refusal_answer(Connection& connection) {
    if (configuration().settings.browser_auth) {
        send_status_line(connection, "HTTP/1.0 401 Unauthorized\r\n");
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

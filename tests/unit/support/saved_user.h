// A user account added as the administrator's editor adds one: the record
// with its defaults, appended, numbered and its block saved. Free of any
// test framework, so that every kind of test can share it.
#pragma once

#include <memory>
#include <string>

#include "config/configuration.h"
#include "config/settings_file.h"
#include "config/user_accounts.h"

namespace qavo::test_support {

// `saved` tells whether the block reached the settings file.
inline UserRecord& add_saved_user(Configuration& config, const std::string& pop3_user, const std::string& name,
                                  const std::string& password, bool* saved = nullptr) {
    auto user = std::make_unique<UserRecord>();
    user->pop3_user = pop3_user;
    user->password = password;
    user->name = name;
    user->mail_address = pop3_user + "@example.jp";
    set_new_user_options(*user);
    UserRecord& added = *user;
    append_user(config.users, std::move(user));
    number_users(config.users);
    const bool written = save_user(config, added);
    if (saved != nullptr) *saved = written;
    return added;
}

}  // namespace qavo::test_support

// The configuration of a fuzz input: the settings of a first start and one
// user, "taro", logged in with the check value 12345 by a list just written
// (so links with "?user=taro?check=12345" are bound to the user), and no
// failed logins counted for any address.
#pragma once

#include <memory>

#include "common/local_seconds.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/login_failures.h"

namespace qavo {

inline constexpr LoginCheckValue kFuzzCheckValue = 12345;

inline UserRecord& configure_fuzz_user() {
    Configuration& config = configuration();
    config.settings = ServerSettings{};
    config.settings.service_active = 1;
    config.settings.time_zone_bias = -540;
    config.users.records.clear();
    auto user = std::make_unique<UserRecord>();
    user->pop3_user = "taro";
    user->password = "secret";
    user->name = "Taro";
    user->login_check_value.store(kFuzzCheckValue);
    stamp_list_time(*user, local_seconds_now());
    UserRecord& added = *user;
    append_user(config.users, std::move(user));
    login_failures().forget_all();
    return added;
}

}  // namespace qavo

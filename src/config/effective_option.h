// The value of a per-user option that pages use: the user's own value where
// the administrator lets users change the option, the administrator's fixed
// value otherwise.
#pragma once

#include <string_view>

#include "config/server_settings.h"
#include "config/user_record.h"

namespace qavo {

// The options that have a fixed value (the numbers and flags); the others
// (name, mail address, POP3 user name, password, signature) only have the
// may-change permission, see may_change_* in ServerSettings.
enum class UserOption {
    column_count,
    row_count,
    upload_no,
    header_flag,
    delete_flag,
    jump_flag,
    cc_flag,
    bcc_flag,
    folding,
    save_text,
    delete_link,
    apop_flag,
};

bool may_change(const ServerSettings& settings, UserOption option);
int fixed_value(const ServerSettings& settings, UserOption option);
int user_value(const UserRecord& user, UserOption option);
int effective_option(const ServerSettings& settings, const UserRecord& user, UserOption option);
// The quotation mark: the user's where users may change it, else the fixed one.
std::string_view effective_quotation(const ServerSettings& settings, const UserRecord& user);

}  // namespace qavo

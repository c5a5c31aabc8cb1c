// The check of a posted settings or registration form. Every failing test
// adds its message and "<br>" to the error list, in a fixed order: the POP3
// user name (missing, not usable as a file name, already taken), the
// passwords, the name, the mail address, rows, columns, the signature.
#pragma once

#include <string>

#include "text/message_catalogue.h"
#include "config/server_settings.h"
#include "config/user_record.h"
#include "pages/settings_entry.h"

namespace qavo {

// The longest signature a user record holds.
inline constexpr std::size_t kLongestSignature = 499;

struct SettingsCheckContext {
    SettingsMode mode = SettingsMode::change;
    const ServerSettings* settings = nullptr;
    UserList* users = nullptr;
    const UserRecord* self = nullptr;  // change: the account being changed
    Language language = Language::japanese;
};

// The error list, empty when every test passed. Rows and columns outside
// their range, and those users may not change, are replaced in `entry` by
// 10 and 80, as the form shows them again. The caller holds the GlobalLock
// (the user list is read).
std::string check_settings(SettingsEntry& entry, const SettingsCheckContext& context);

// Rows and columns as the form shows them again: outside their range, or
// where users may not change them, 10 rows and 80 columns.
void replace_unusable_numbers(SettingsEntry& entry, const ServerSettings& settings);

// The signature as it is stored: the posted text without its trailing line
// breaks.
std::string_view signature_to_store(const SettingsEntry& entry);

// True when a change that passed the check is to be passed on to the POP3
// server: a new password was given with the old one, users may change their
// password, and either users may choose and the box was ticked, or they may
// not choose and the administrator's fixed value says so.
bool poppassd_wanted(const SettingsEntry& entry, SettingsMode mode, const ServerSettings& settings);

}  // namespace qavo

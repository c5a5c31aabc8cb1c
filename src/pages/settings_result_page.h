// The page that ends a successful change or registration: the stored
// settings, as far as users may change them, and where to go next.
#pragma once

#include "config/server_settings.h"
#include "pages/settings_entry.h"

namespace qavo {

struct Connection;

struct SettingsOutcome {
    bool poppassd_done = false;      // the POP3 server took the new password
    bool password_replaced = false;  // the stored password changed
};

// The whole response. `stored` holds the values as they are now stored.
void write_settings_result_page(Connection& connection, SettingsMode mode, const SettingsEntry& stored,
                                const ServerSettings& settings, const SettingsOutcome& outcome);

}  // namespace qavo

// The settings form and the registration form: one form that offers every
// setting the administrator lets users change, filled with the stored
// values (a GET) or with the values just posted (after a failed check).
#pragma once

#include "common/fixed_text.h"
#include "config/server_settings.h"
#include "pages/settings_entry.h"

namespace qavo {

struct Connection;

// The change form's title and heading: text 121 with the display name.
using SettingsTitle = FixedText<512>;
SettingsTitle settings_title(const Connection& connection);

// The form from its heading to the closing tags of the page. `has_stored_pop3_user`
// tells whether the account being changed has a POP3 user name already: only
// then does the form ask for the old password.
void write_settings_form(Connection& connection, SettingsMode mode, const SettingsEntry& entry,
                         const ServerSettings& settings, bool has_stored_pop3_user);

}  // namespace qavo

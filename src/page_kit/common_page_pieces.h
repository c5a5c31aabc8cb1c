// Small pieces that almost every page writes: the user's display name, the
// navigation bars, the links to the mail list and to the top page, and the
// link spacer. All are written through the OutputBuffer in plain mode.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/server_settings.h"

namespace qavo {

struct Connection;

// A copy of the server settings taken under the GlobalLock, so that a page
// reads one consistent set while it is being written.
ServerSettings settings_snapshot();
// The number of registered users (under the GlobalLock).
std::size_t registered_user_count();

// The connection's catalogue text `index` in the connection's language.
const char* page_text(const Connection& connection, int index);

// The name stored in the bound user record, or the login name when there is
// none or it is empty.
std::string_view display_name(const Connection& connection);

// `count` separators: "&nbsp;" for MSIE and version-4 browsers, else blanks.
// Returns the length written (target is NUL-terminated, cut at capacity).
std::size_t link_spacer(unsigned browser_flags, int count, char* target, std::size_t capacity);

void write_mail_list_link(Connection& connection);
void write_top_page_link(Connection& connection);
void write_write_and_finish_bar(Connection& connection);
void write_settings_bar(Connection& connection);

}  // namespace qavo

// The HTTPS settings that the settings header has no room for (the port and
// the two paths) live in a plain side file next to it, "qavo-https.txt",
// one "key=value" line each. It exists only while HTTPS is set up: with
// all of it off there is no such file, and the home is as it always was.
#pragma once

#include <string>
#include <string_view>

#include "config/server_settings.h"

namespace qavo {

// The side file of the settings file at `settings_file`.
std::string https_settings_path(std::string_view settings_file);

// The side file's text for `settings`; empty when HTTPS is not set up.
std::string https_settings_text(const ServerSettings& settings);

// Takes the values of a side file's text; unknown lines and values out of
// range are passed over.
void read_https_settings_text(std::string_view text, ServerSettings& settings);

// Writes (or, with all of it off, removes) the side file; false when that
// failed.
bool save_https_settings(const ServerSettings& settings, std::string_view settings_file);

// Reads the side file when there is one; without one, HTTPS stays off.
void load_https_settings(ServerSettings& settings, std::string_view settings_file);

}  // namespace qavo

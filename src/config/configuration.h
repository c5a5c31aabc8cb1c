// Everything the settings file and the address-book files hold in memory,
// with the paths they came from: the server settings, the key of the file,
// the filler generator, the user list and the shared address book text.
// The program has one (configuration()); tests make their own.
#pragma once

#include <string>

#include "config/scrambler.h"
#include "config/server_settings.h"
#include "config/user_record.h"

namespace qavo {

struct SettingsLocation {
    std::string settings_file;    // "<home>/qavo.dat"
    std::string user_directory;   // "<home>\\user": address books, common.adb, default log folder
};

struct Configuration {
    SettingsLocation location;
    ServerSettings settings;
    SettingsKey key;
    FillerGenerator filler;
    UserList users;
    std::string shared_book;      // the shared address book text; empty: none
};

// The running program's configuration. Guarded by the GlobalLock like the
// rest of the shared data.
Configuration& configuration();

}  // namespace qavo

// The console's names for the settings: one key per ServerSettings field
// (the field's own name), how its value is shown, and which page of the
// settings sheet takes a new value (so each value goes through that page's
// checks). Values are UTF-8 on the terminal; flags are "on"/"off", colours
// "#RRGGBB".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/server_settings.h"
#include "admin/settings_sheet.h"

namespace qavo {

struct SettingValue {
    std::string text;                        // Shift_JIS
    int number = 0;
    bool flag = false;
    std::uint32_t colour = 0;                // 0xRRGGBB
    std::array<std::uint32_t, 16> colours{};  // custom colours, 0xBBGGRR
};

struct SettingKey;

struct SettingAssignment {
    const SettingKey* key = nullptr;
    SettingValue value;
};

// "key = value" for every field, in the record's order.
std::vector<std::string> settings_lines(const ServerSettings& settings);

// Reads "KEY=VALUE" words. An unknown or read-only key, or a value its
// control cannot hold, is printed to stderr and makes the result false.
bool parse_setting_assignments(const std::vector<std::string>& words,
                               std::vector<SettingAssignment>& assignments);

// Puts the values into the sheet's pages, opening each page a key belongs
// to. A picked colour checks its row's user-defined box and a background
// colour or picture selects that background, as the page's choosers do,
// unless the same command sets that box or background_mode itself.
void apply_setting_assignments(const std::vector<SettingAssignment>& assignments,
                               SettingsSheet& sheet);

// The names of all keys (for the help text).
std::vector<std::string> setting_key_names();

}  // namespace qavo

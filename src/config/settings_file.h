// The settings file: an 800-byte header that holds the server settings,
// followed by one 1600-byte block per user account. Loading reads all of it
// (and the address-book files); saving the settings rewrites the header
// only, every user block stays as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/configuration.h"
#include "config/host_hooks.h"

namespace qavo {

inline constexpr std::size_t kHeaderSize = 800;
using HeaderBlock = std::array<std::uint8_t, kHeaderSize>;

// The version this program writes into the header (from "1.52").
inline constexpr int kSettingsVersion = 152;

// Messages of the load (Shift_JIS, caption "Qavo Error").
extern const char* const kBrokenHeaderMessage;   // "基本設定データが壊れています。..."
extern const char* const kCannotConfigureMessage;  // "設定ができません。終了します。"
extern const char* const kNoMemoryMessage;       // "メモリの確保ができません。終了します。"

// What the load takes from the platform; tests give fixed values.
struct LoadEnvironment {
    int time_zone_bias = 0;            // minutes, UTC = local + bias
    std::uint32_t random_seed = 1;     // seeds the filler generator
    static LoadEnvironment from_platform();  // local_time_zone_bias(), millisecond clock
};

// The whole load at start-up: settings, users, shared address book.
// A missing file is a first run: a new key, the default settings, the
// administrator edits them (hooks.edit_settings) and they are saved; a
// cancelled edit reports kCannotConfigureMessage. A file that exists but
// cannot be read or holds less than a header reports kBrokenHeaderMessage
// and is left untouched. Returns 1, or -1 after reporting why.
int load_settings(Configuration& config, const SettingsLocation& location, HostHooks& hooks,
                  const LoadEnvironment& environment = LoadEnvironment::from_platform());

// The first steps of a first run, on their own: seeds the generator, draws a
// new key, sets every setting to its default (the log folder to the user
// directory) and empties the users and the shared address book. Nothing is
// written; save_settings() then creates the file with the header only.
void begin_first_run(Configuration& config, const SettingsLocation& location,
                     const LoadEnvironment& environment);

// Writes the header from config.settings into the settings file (created
// with mode 0600 when missing); the user blocks behind it stay byte for
// byte. The file is replaced by a complete new copy, never half written.
// False when nothing was written: the file could not be read or written, or
// the texts do not fit the header. Call with the GlobalLock held.
bool save_settings(Configuration& config);

// The header alone. write_settings_header fills `block` (filler from
// `filler`); false when the texts do not fit, `block` then undefined.
bool write_settings_header(const ServerSettings& settings, const SettingsKey& key,
                           FillerGenerator& filler, HeaderBlock& block);
enum class HeaderReadResult {
    ok,        // read; an old header without a version mark counts as read
    broken,    // reported (kBrokenHeaderMessage); the rest of the header was skipped
    unusable,  // reported; not even the key could be taken (key length out of 8 ... 15)
};
// Reads a header into `settings` and `key`. The versioned items are set to
// their defaults first (the log folder to `user_directory`) and replaced by
// what the header holds; fields of items that a header lacks keep the values
// they had. Nothing is read outside the block.
HeaderReadResult read_settings_header(const HeaderBlock& block, ServerSettings& settings,
                                      SettingsKey& key, std::string_view user_directory,
                                      MessageReporter& reporter);

}  // namespace qavo

// The address book the administrator keeps for all users: one text in
// memory (Configuration::shared_book) and the plain file
// "<user directory>\\common.adb". And the reader that cuts an address book
// text (shared or personal) into entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/fixed_text.h"
#include "config/configuration.h"

namespace qavo {

// One entry: a name (may be empty) and the address part, the address in
// angle brackets as stored.
struct AddressEntry {
    FixedText<260> name;
    FixedText<260> address;
};

std::string shared_book_file_path(std::string_view user_directory);

// Cuts `text` at every run of ",", "\r" and "\n" into tokens of at most 259
// bytes and splits each into name and address part. A token whose first
// byte after blanks is "<" has an empty name and is the address part as it
// stands; otherwise the name is the text before the first "<" without its
// trailing blanks, and the address part "<" and what follows the run of "<".
std::vector<AddressEntry> read_address_entries(std::string_view text);

// Reads common.adb into config.shared_book; a missing file leaves no shared
// address book. Nothing is reported.
void load_shared_book(Configuration& config);

// Installs the entries as the new shared address book: each entry's name
// and address part, "," between entries. An empty list deletes the file and
// empties the text. Takes the GlobalLock. False when the file could not be
// written or deleted (the new text is used in memory all the same, the old
// file stays).
bool save_shared_book(Configuration& config, const std::vector<AddressEntry>& entries);

}  // namespace qavo

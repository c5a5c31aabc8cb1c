// The user accounts in the settings file: one 1600-byte block per user
// behind the header, in list order, scrambled with the file's key byte and
// a step byte made from the user's POP3 user name. And the operations on
// the user list. Everything that changes the list or the file is called
// with the GlobalLock held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "config/configuration.h"
#include "config/host_hooks.h"
#include "config/user_record.h"

namespace qavo {

inline constexpr std::size_t kUserBlockSize = 1600;
using UserBlock = std::array<std::uint8_t, kUserBlockSize>;

// The most bytes an address book may have to be kept inside the block.
inline constexpr std::size_t kInlineAddressBookLimit = 1000;

// Messages (Shift_JIS, caption "Qavo Error"); the first two are formats.
extern const char* const kBrokenUserNumberFormat;  // "%d 番目のユーザーのデータが壊れています。\n削除します。"
extern const char* const kBrokenUserNameFormat;    // "ユーザー %s のデータが壊れています。\n削除します。"

// The POP3 user name names the user's folders and files, so it may not
// contain "\\", "/" or ":", nor be "." or "..". (Emptiness is the caller's
// own check, with its own message.) Every place that creates or changes an
// account asks this and refuses with one of the texts below.
bool pop3_user_usable_as_file_name(std::string_view pop3_user);
extern const char* const kRefusedPop3UserMessage;          // Japanese, Shift_JIS
extern const char* const kRefusedPop3UserMessageEnglish;

// Tells whether a live browser connection is bound to a user; the server
// implements it over its connection list (server/server_threads.h).
class BoundUserCheck {
public:
    virtual ~BoundUserCheck() = default;
    virtual bool is_bound(const UserRecord& user) const = 0;
};

// --- the list ---------------------------------------------------------------

void append_user(UserList& list, std::unique_ptr<UserRecord> user);
// Sets every record's position to its index in the list.
void number_users(UserList& list);
// Removes the first user with this POP3 user name (exact bytes), unless a
// live connection is bound to it. True when a user was removed. The caller
// rewrites the file afterwards (rewrite_users).
bool delete_user(UserList& list, std::string_view pop3_user, const BoundUserCheck& bound);
// The first user whose pop3_user (or name) equals `text` byte for byte.
UserRecord* find_user_by_pop3_user(UserList& list, std::string_view text);
UserRecord* find_user_by_name(UserList& list, std::string_view text);
std::size_t user_count(const UserList& list);

// --- the blocks -------------------------------------------------------------

// How the address book is kept.
enum class AddressBookForm { none, inline_text, file };

// The form build_user_block uses for this record: none for an empty text;
// inline when it has at most 1000 bytes and the whole block still fits;
// otherwise the address-book file. (A one-byte text whose scrambled byte
// would be 0 goes to the file too: inline it would read as the file form.)
AddressBookForm address_book_form(const UserRecord& user, std::uint8_t key_byte);

// Fills `block` from the record (filler from config.filler, key from
// config.key) and, when the form asks for it, writes the user's address
// book file (save_user and rewrite_users delete a file no longer used once
// the settings file is written). False when the address book could not be stored where it
// belongs (the file could not be written, or the POP3 user name cannot name
// a file): the block then still names the file form and the old file, if
// any, stays.
bool build_user_block(Configuration& config, const UserRecord& user, UserBlock& block);

enum class UserBlockResult {
    ok,
    broken_pop3_user,  // the POP3 user name's length is out of range: nothing is known
    broken,            // another item is out of range; pop3_user has been read
};
// Reads one block into a zero-filled `user` (the address-book file, when
// the block names it, is read from `user_directory`).
UserBlockResult read_user_block(const UserBlock& block, const SettingsKey& key,
                                std::string_view user_directory, UserRecord& user);

// Reads every complete block behind the header into the list, reporting
// and dropping broken ones. Returns the number of dropped blocks, or -1
// when no memory was left for a record (reported as well).
int read_user_blocks(Configuration& config, std::string_view blocks, MessageReporter& reporter);

// --- the file ---------------------------------------------------------------

// Writes the user's block into the existing settings file at its position
// (the file is never created here). False when nothing could be written, or
// when the address book could not be stored (see build_user_block).
bool save_user(Configuration& config, const UserRecord& user);

// Writes the settings file again: the header as it stands in the file, then
// the block of every user in list order (after each one `after_each_user`
// runs, for a dialog that keeps its window alive); then numbers the users.
// The new file is written beside the old one and renamed over it. False
// when the file could not be read or written.
bool rewrite_users(Configuration& config, const std::function<void()>& after_each_user = {});

}  // namespace qavo

/*
 * Turns user records into scrambled 1600-byte blocks and back, and keeps the user list, the
 * settings file and the address-book files in step. Reader and writer must visit the items in the
 * same order, because each item begins where the one before it ended; the POP3 user name comes
 * first, since the step byte for the later items is made from it. append_user and delete_user
 * leave the positions alone, and rewrite_users brings file and positions back in line with the
 * list. Both file writers store a needed address-book file before the settings file and delete an
 * unused one after it.
 */
#include "config/user_accounts.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "config/personal_address_book.h"
#include "config/settings_file.h"

namespace qavo {

const char* const kBrokenUserNumberFormat = "%d 番目のユーザーのデータが壊れています。\n削除します。";
const char* const kBrokenUserNameFormat = "ユーザー %s のデータが壊れています。\n削除します。";
const char* const kRefusedPop3UserMessage =
    "POP3ユーザー名に \\ / : は使えません。また \".\" と \"..\" も使えません。";
const char* const kRefusedPop3UserMessageEnglish =
    "A POP3 user name cannot contain \\, / or :, and cannot be \".\" or \"..\".";

namespace {

constexpr std::size_t kOptionBlockSize = 30;
constexpr std::size_t kOptionHeadSize = 15;  // the named bytes 0 ... 14

// --- the option block -------------------------------------------------------

void encode_option_block(const UserRecord& u, char (&o)[kOptionBlockSize]) {
    // The order here is the stored format: the index in this array is the byte's offset, and
    // decode_option_block reads the same offsets. Moving an entry changes the meaning of existing
    // files.
    const std::uint8_t head[kOptionHeadSize] = {
        u.delete_flag, u.row_count,         u.column_count,      u.header_flag,       u.cc_flag,
        u.bcc_flag,    u.jump_flag,         u.option_reserved_7, u.option_reserved_8, u.option_reserved_9,
        u.plain_form,  u.upload_no,         u.folding,           u.save_text,         u.delete_link};
    for (std::size_t i = 0; i < kOptionHeadSize; ++i) {
        o[i] = static_cast<char>(head[i]);
    }
    // The tail is carried through unchanged, so its bytes survive a read followed by a save.
    for (std::size_t i = 0; i < u.option_reserved_tail.size(); ++i) {
        o[kOptionHeadSize + i] = static_cast<char>(u.option_reserved_tail[i]);
    }
}

void decode_option_block(const char (&o)[kOptionBlockSize], UserRecord& u) {
    auto at = [&o](std::size_t i) { return static_cast<std::uint8_t>(o[i]); };
    u.delete_flag = at(0);
    u.row_count = at(1);
    u.column_count = at(2);
    u.header_flag = at(3);
    u.cc_flag = at(4);
    u.bcc_flag = at(5);
    u.jump_flag = at(6);
    u.option_reserved_7 = at(7);
    u.option_reserved_8 = at(8);
    u.option_reserved_9 = at(9);
    u.plain_form = at(10);
    // A stored 0 is taken as 1, so upload_no is not 0 after a read, and the next save writes the
    // 1.
    u.upload_no = at(11) == 0 ? 1 : at(11);
    u.folding = at(12);
    u.save_text = at(13);
    u.delete_link = at(14);
    for (std::size_t i = 0; i < u.option_reserved_tail.size(); ++i) {
        u.option_reserved_tail[i] = at(kOptionHeadSize + i);
    }
}

// The bytes every item but the address book takes in the block.
std::size_t block_size_without_address_book(const UserRecord& u) {
    // Must follow build_user_block item by item, or address_book_form misjudges the room left. The
    // fixed bytes come to 43: ten for lengths, three numbers... counted as 9 length bytes, 3
    // number bytes, 1 filler byte and the 30 option bytes.
    return 1 + u.pop3_user.size() + 1 + u.password.size() + 1 + u.name.size() + 1 + u.mail_address.size() +
           2 + u.signature.size() + 1 + u.reserved_text_1.size() + 1 + u.reserved_text_2.size() + 3 + 1 +
           u.quotation.size() + 1 + kOptionBlockSize;
}

// --- reading ----------------------------------------------------------------

// A rolling-XOR text of `n` bytes into `target`; false unless n is below
// `limit` and the block holds it.
template <std::size_t Capacity>
bool read_rolling_text(DownwardReader& r, std::size_t n, std::size_t limit, std::uint8_t kb, std::uint8_t step,
                       FixedText<Capacity>& target) {
    // All three tests come before the first byte is copied. The capacity test also keeps room for
    // the NUL at index n; with a limit of 40 the longest accepted text has 39 bytes.
    if (n >= limit || n >= Capacity || !r.has(n)) {
        return false;
    }
    r.rolling(target.data(), n, kb, step);
    target.data()[n] = '\0';
    // The bytes went in through data(), so the text's own length has to be brought up to date
    // before size() or view() is used.
    target.recount();
    return r.ok();
}

template <std::size_t Capacity>
bool read_rolling_counted(DownwardReader& r, std::size_t limit, std::uint8_t kb, std::uint8_t step,
                          FixedText<Capacity>& target) {
    std::size_t n = r.byte();
    return r.ok() && read_rolling_text(r, n, limit, kb, step, target);
}

// One byte 0: none. The bytes 1, 0, 0: the text is in the user's file.
// Otherwise a 16-bit length and the text.
bool read_address_book_item(DownwardReader& r, std::uint8_t kb, std::uint8_t step,
                            std::string_view user_directory, UserRecord& u) {
    if (!r.has(1)) {
        return false;
    }
    std::size_t n = r.peek(0) | (static_cast<std::size_t>(r.peek(1)) << 8);
    if (n == 0) {
        r.skip(1);
        return true;
    }
    // The pair 1, 0 is also the length of an inline book of one byte, so the third byte decides: 0
    // means the file form, anything else is that one scrambled byte.
    if (n == 1 && r.has(3) && r.peek(2) == 0) {
        r.skip(3);
        // A missing file (or a name that cannot name one) means no book.
        if (!pop3_user_usable_as_file_name(u.pop3_user.view()) ||
            !read_address_book_file(user_directory, u.pop3_user.view(), u.address_book)) {
            u.address_book.clear();
        }
        return true;
    }
    r.skip(2);
    // A 16-bit length can reach 65535. One above 1000, or beyond the end of the block, makes the
    // record broken; the book is not cut to fit.
    if (!r.ok() || n > kInlineAddressBookLimit || !r.has(n)) {
        return false;
    }
    u.address_book.assign(n, '\0');
    r.rolling(u.address_book.data(), n, kb, step);
    return r.ok();
}

// --- writing ----------------------------------------------------------------

void write_rolling_counted(DownwardWriter& w, std::string_view text, std::uint8_t kb, std::uint8_t step) {
    // The length takes one byte, so a text has to be shorter than 256 bytes. The reader is
    // stricter: depending on the item it refuses texts of 8, 40 or 80 bytes and more.
    w.byte(static_cast<std::uint8_t>(text.size()));
    w.rolling(text, kb, step);
}

// Writes the address-book file when the form asks for it; false when it
// could not be stored there. A file the form no longer uses is removed
// only once the settings file no longer names it (drop_unused_book_file):
// a crash in between must leave the old block with its file.
bool place_address_book(const Configuration& config, const UserRecord& u, AddressBookForm form) {
    std::string_view name = u.pop3_user.view();
    if (!pop3_user_usable_as_file_name(name)) {
        return form != AddressBookForm::file;  // never touch a file named by such a name
    }
    if (form == AddressBookForm::file) {
        return write_address_book_file(config.location.user_directory, name, u.address_book);
    }
    return true;
}

// Works out the form again from the record, so call it with the same record and key that the block
// was built from, after replace_file has succeeded.
void drop_unused_book_file(const Configuration& config, const UserRecord& u) {
    std::string_view name = u.pop3_user.view();
    if (pop3_user_usable_as_file_name(name) && address_book_form(u, config.key.key_byte) != AddressBookForm::file) {
        delete_address_book_file(config.location.user_directory, name);
    }
}

// A file shorter than the header counts as unreadable, and save_user and rewrite_users then leave
// it as it is.
bool read_settings_file(const Configuration& config, std::string& file) {
    return read_whole_file(config.location.settings_file, file) && file.size() >= kHeaderSize;
}

void report_broken_user(MessageReporter& reporter, UserBlockResult result, int users_read,
                        const UserRecord& user) {
    char message[256];
    if (result == UserBlockResult::broken_pop3_user) {
        std::snprintf(message, sizeof message, kBrokenUserNumberFormat, users_read + 1);
    } else {
        std::snprintf(message, sizeof message, kBrokenUserNameFormat, user.pop3_user.c_str());
    }
    reporter.report(MessageCaption::error, message);
}

}  // namespace

// --- names ------------------------------------------------------------------

bool pop3_user_usable_as_file_name(std::string_view name) {
    // These two would name the directory itself or its parent instead of an entry inside it.
    if (name == "." || name == "..") {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // "/" and ":" are refused wherever they stand (the file system sees
        // them even after a lead byte); a "\\" that is the second byte of a
        // double-byte character separates nothing.
        if (c == '/' || c == ':') {
            return false;
        }
        // Example: the bytes 0x83 0x5C form one character and pass, while 0x5C on its own is
        // refused. A lead byte at the very end has no partner and passes as an ordinary byte.
        if (is_lead_byte(c) && i + 1 < name.size()) {
            if (name[i + 1] == '/' || name[i + 1] == ':') {
                return false;
            }
            ++i;
        } else if (c == '\\') {
            return false;
        }
    }
    return true;
}

// --- the list ---------------------------------------------------------------

void append_user(UserList& list, std::unique_ptr<UserRecord> user) {
    // A null pointer is dropped here because the other list functions dereference every record
    // without a test.
    if (user) {
        list.records.push_back(std::move(user));
    }
}

void number_users(UserList& list) {
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        list.records[i]->position = static_cast<int>(i);
    }
}

bool delete_user(UserList& list, std::string_view pop3_user, const BoundUserCheck& bound) {
    for (auto it = list.records.begin(); it != list.records.end(); ++it) {
        if ((*it)->pop3_user.view() == pop3_user) {
            // Asked before the erase, which destroys the record a connection would still refer to.
            // The caller gets the same false for a bound user as for an unknown name.
            if (bound.is_bound(**it)) {
                return false;  // a browser acts for this user right now
            }
            list.records.erase(it);
            return true;
        }
    }
    return false;
}

// The record stays owned by the list; the pointer is good only until delete_user removes that
// user.
UserRecord* find_user_by_pop3_user(UserList& list, std::string_view text) {
    for (auto& user : list.records) {
        if (user->pop3_user.view() == text) return user.get();
    }
    return nullptr;
}

UserRecord* find_user_by_name(UserList& list, std::string_view text) {
    for (auto& user : list.records) {
        if (user->name.view() == text) return user.get();
    }
    return nullptr;
}

std::size_t user_count(const UserList& list) { return list.records.size(); }

// --- the blocks -------------------------------------------------------------

AddressBookForm address_book_form(const UserRecord& user, std::uint8_t key_byte) {
    std::size_t n = user.address_book.size();
    if (n == 0) {
        return AddressBookForm::none;
    }
    // The 2 is the length pair. With every other text at the longest length the reader accepts
    // (716 bytes in all) the block uses 716 + 43 = 759 bytes, which leaves 839 for an inline book,
    // less than the limit of 1000.
    bool fits = n <= kInlineAddressBookLimit &&
                block_size_without_address_book(user) + 2 + n <= kUserBlockSize;
    // Inline, a single byte that scrambles to 0 would read as the bytes 1, 0, 0.
    bool looks_like_file_form = n == 1 && (static_cast<std::uint8_t>(user.address_book[0]) ^ key_byte) == 0;
    return fits && !looks_like_file_form ? AddressBookForm::inline_text : AddressBookForm::file;
}

bool build_user_block(Configuration& config, const UserRecord& u, UserBlock& block) {
    // Filler goes over the whole block first, so the skipped byte and everything behind the last
    // item hold filler and not leftover memory.
    for (auto& b : block) {
        b = config.filler.filler_byte();
    }
    const std::uint8_t kb = config.key.key_byte;
    // Another POP3 user name usually means another step byte, so a renamed user needs the whole
    // block built again, not just its first item.
    const std::uint8_t step = step_byte_of(u.pop3_user.view());
    const AddressBookForm form = address_book_form(u, kb);
    // Done before the caller writes the settings file, so that a block naming the file form does
    // not reach the disk ahead of its book.
    const bool stored = place_address_book(config, u, form);

    DownwardWriter w(block.data(), kUserBlockSize - 1, 0);
    // Scrambled with the key byte alone: the reader needs this name before it can work out the
    // step byte.
    w.counted(u.pop3_user, kb);
    write_rolling_counted(w, u.password, kb, step);
    write_rolling_counted(w, u.name, kb, step);
    write_rolling_counted(w, u.mail_address, kb, step);
    w.pair(static_cast<std::uint16_t>(u.signature.size()));
    w.rolling(u.signature, kb, step);
    switch (form) {
        case AddressBookForm::none:
            w.byte(0);
            break;
        case AddressBookForm::file:
            w.byte(1);
            w.byte(0);
            w.byte(0);
            break;
        case AddressBookForm::inline_text:
            w.pair(static_cast<std::uint16_t>(u.address_book.size()));
            w.rolling(u.address_book, kb, step);
            break;
    }
    write_rolling_counted(w, u.reserved_text_1, kb, step);
    write_rolling_counted(w, u.reserved_text_2, kb, step);
    // These three numbers get one byte each, so a value outside 0 ... 255 would not come back as
    // it was.
    w.byte(static_cast<std::uint8_t>(u.apop_flag));
    w.byte(static_cast<std::uint8_t>(u.reserved_number_1));
    w.byte(static_cast<std::uint8_t>(u.reserved_number_2));
    write_rolling_counted(w, u.quotation, kb, step);
    // The reader skips one byte here too; without it the option block would be read one byte off.
    w.skip(1);  // one filler byte
    char options[kOptionBlockSize];
    encode_option_block(u, options);
    w.rolling(std::string_view(options, kOptionBlockSize), kb, step);
    return stored && w.ok();
}

UserBlockResult read_user_block(const UserBlock& block, const SettingsKey& key, std::string_view user_directory,
                                UserRecord& u) {
    const std::uint8_t kb = key.key_byte;
    DownwardReader r(block.data(), kUserBlockSize - 1);
    // No ok() test is needed: the length byte and the at most 39 bytes after it lie well inside a
    // block of 1600.
    std::size_t n = r.byte();
    if (n >= 40) {
        return UserBlockResult::broken_pop3_user;
    }
    r.xored(u.pop3_user.data(), n, kb);
    u.pop3_user.data()[n] = '\0';
    u.pop3_user.recount();
    const std::uint8_t step = step_byte_of(u.pop3_user.view());

    // The chain stops at the first bad item, because without a valid length the start of the next
    // one is unknown.
    bool ok = read_rolling_counted(r, 40, kb, step, u.password) && read_rolling_counted(r, 40, kb, step, u.name) &&
              read_rolling_counted(r, 80, kb, step, u.mail_address);
    if (ok) {
        std::size_t signature_length = r.pair();
        ok = r.ok() && read_rolling_text(r, signature_length, 500, kb, step, u.signature);
    }
    // The address book can come only after pop3_user is set, since the file form uses that name to
    // find the file.
    ok = ok && read_address_book_item(r, kb, step, user_directory, u) &&
         read_rolling_counted(r, 8, kb, step, u.reserved_text_1) &&
         read_rolling_counted(r, 8, kb, step, u.reserved_text_2);
    if (ok) {
        u.apop_flag = r.byte();
        u.reserved_number_1 = r.byte();
        u.reserved_number_2 = r.byte();
        ok = r.ok() && read_rolling_counted(r, 8, kb, step, u.quotation);
    }
    if (ok) {
        r.skip(1);  // filler
        char options[kOptionBlockSize];
        r.rolling(options, kOptionBlockSize, kb, step);
        ok = r.ok();
        if (ok) {
            decode_option_block(options, u);
        }
    }
    return ok ? UserBlockResult::ok : UserBlockResult::broken;
}

int read_user_blocks(Configuration& config, std::string_view blocks, MessageReporter& reporter) {
    int users_read = 0;
    int dropped = 0;
    // A last block of fewer than 1600 bytes is no block.
    for (std::size_t offset = 0; offset + kUserBlockSize <= blocks.size(); offset += kUserBlockSize) {
        UserBlock block;
        std::memcpy(block.data(), blocks.data() + offset, kUserBlockSize);
        std::unique_ptr<UserRecord> user(new (std::nothrow) UserRecord());
        if (!user) {
            reporter.report(MessageCaption::error, kNoMemoryMessage);
            // Users appended before this point stay in the list.
            return -1;
        }
        UserBlockResult result = read_user_block(block, config.key, config.location.user_directory, *user);
        if (result == UserBlockResult::ok) {
            append_user(config.users, std::move(user));
            ++users_read;
        } else {
            // A dropped block stays in the file, so list and file no longer match: with blocks A,
            // broken, C the user C has index 1 in the list but block 2 in the file. The file has
            // to be rewritten before save_user is used.
            report_broken_user(reporter, result, users_read, *user);
            ++dropped;
        }
    }
    return dropped;
}

// --- the file ---------------------------------------------------------------

bool save_user(Configuration& config, const UserRecord& user) {
    std::string file;
    if (user.position < 0 || !read_settings_file(config, file)) {
        return false;  // the file is never created here
    }
    UserBlock block;
    bool stored = build_user_block(config, user, block);
    // Example: position 2 gives 800 + 2 * 1600 = 4000, and the block ends at 5600.
    std::size_t offset = kHeaderSize + kUserBlockSize * static_cast<std::size_t>(user.position);
    // A user behind the last block makes the file grow; a file with only the header and position 0
    // goes from 800 to 2400 bytes.
    if (file.size() < offset + kUserBlockSize) {
        file.resize(offset + kUserBlockSize, '\0');
    }
    std::memcpy(file.data() + offset, block.data(), kUserBlockSize);
    if (!replace_file(config.location.settings_file, file, 0600)) {
        return false;
    }
    drop_unused_book_file(config, user);
    // False here means that the block is on disk but its address book could not be stored.
    return stored;
}

bool rewrite_users(Configuration& config, const std::function<void()>& after_each_user) {
    std::string file;
    bool written = false;
    if (read_settings_file(config, file)) {
        // The header is copied as raw bytes and keeps its key, so config.key has to be the key
        // from this same file or the new blocks could not be read back.
        std::string bytes = file.substr(0, kHeaderSize);
        for (auto& user : config.users.records) {
            UserBlock block;
            build_user_block(config, *user, block);
            bytes.append(reinterpret_cast<const char*>(block.data()), kUserBlockSize);
            // Calling an empty std::function throws, and the default argument is an empty one.
            if (after_each_user) {
                after_each_user();
            }
        }
        // Written beside the old file and renamed over it: a crash on the
        // way leaves the old accounts, never none.
        written = replace_file(config.location.settings_file, bytes, 0600);
        if (written) {
            for (const auto& user : config.users.records) {
                drop_unused_book_file(config, *user);
            }
        }
    }
    number_users(config.users);
    return written;
}

}  // namespace qavo

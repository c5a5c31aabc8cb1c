// One user account: the stored settings (POP3 login, name, address,
// signature, personal address book, display options) and, while the server
// runs, the state of the user's mail session. And the user list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/fixed_text.h"
#include "common/local_seconds.h"

namespace qavo {

// The cached mail list; the mail layer defines it (the pointer's deleter is
// set where the cache is made, so this layer can hold and drop it).
struct MailListCache;

inline constexpr int kAttachmentSlots = 10;

// The number in a form login's links that proves the login: 64 random bits,
// written as one decimal number (at most 20 digits); 0 means no login.
using LoginCheckValue = std::uint64_t;
inline constexpr std::size_t kLoginCheckDigits = 20;

struct UserRecord {
    int position = 0;                    // index in the user list = block number in the file

    // Stored in the user block.
    FixedText<40> pop3_user;             // the account's key; names the user's files
    FixedText<40> password;              // POP3 password, also the web login password
    FixedText<40> name;
    FixedText<80> mail_address;
    FixedText<500> signature;
    std::string address_book;            // personal address book text; empty: none
    FixedText<8> reserved_text_1;        // kept as read
    FixedText<8> reserved_text_2;
    FixedText<8> quotation;              // quotation mark of replies
    int apop_flag = 0;                   // log in to POP3 with APOP
    int reserved_number_1 = 0;           // kept as read (stored as one byte)
    int reserved_number_2 = 0;

    // The option block, byte by byte.
    std::uint8_t delete_flag = 0;        // 0
    std::uint8_t row_count = 0;          // 1
    std::uint8_t column_count = 0;       // 2
    std::uint8_t header_flag = 0;        // 3
    std::uint8_t cc_flag = 0;            // 4
    std::uint8_t bcc_flag = 0;           // 5
    std::uint8_t jump_flag = 0;          // 6
    std::uint8_t option_reserved_7 = 0;  // 7, 8, 9: kept as read
    std::uint8_t option_reserved_8 = 0;
    std::uint8_t option_reserved_9 = 0;
    std::uint8_t plain_form = 0;         // 10: the write form uses plain lists
    std::uint8_t upload_no = 0;          // 11: attachment fields; 0 reads back as 1
    std::uint8_t folding = 0;            // 12
    std::uint8_t save_text = 0;          // 13
    std::uint8_t delete_link = 0;        // 14
    std::array<std::uint8_t, 15> option_reserved_tail{};  // 15 ... 29: kept as read

    // Session state, never stored.
    FixedText<300> reply_message_id;     // Message-Id of the message last shown
    FixedText<300> reply_references;     // References for a reply to it
    std::array<FixedText<260>, kAttachmentSlots> attachment_file_names;
    std::array<FixedText<300>, kAttachmentSlots> attachment_content_ids;
    std::array<std::atomic<int>, kAttachmentSlots> attachment_in_use{};  // 1 while being written
    int attachment_slot_counter = 0;
    std::shared_ptr<MailListCache> list_cache;
    FixedText<300> poppassd_reply;       // the reply line of a failed poppassd change
    std::atomic<int> busy_flag{0};       // 1 while a POP3 session of this user runs
    std::atomic<LoginCheckValue> login_check_value{0};  // 0: nobody logged in
    std::atomic<LocalSeconds> list_time{0};          // stamped when a list is written
    int current_message_number = 0;
};

// The options a user added by the administrator starts with (cc_flag and
// bcc_flag come from the editor and are left alone).
void set_new_user_options(UserRecord& user);

// Copies what the user block stores (every field above the session state)
// from one record to another: a change that could not be stored is taken
// back with it.
void copy_stored_fields(const UserRecord& from, UserRecord& to);

// Stamps the user's list time for a list page written at `now` and returns
// the stamp. A delete post is honoured only with the stamp of the last list,
// so stamps never repeat: a list written in the same second as the one
// before gets the next second, and the older page can no longer delete by
// its stale positions.
LocalSeconds stamp_list_time(UserRecord& user, LocalSeconds now);

// The accounts in the order they were added, which is also the order of
// their blocks in the settings file. Records keep their address for their
// whole life (connections point at them).
struct UserList {
    std::vector<std::unique_ptr<UserRecord>> records;
};

}  // namespace qavo

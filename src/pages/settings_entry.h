// The values of the settings form (and of the registration form, which is
// the same form for a new user): what the form shows, and what a post of it
// brought back, as the user typed them.
#pragma once

#include <string>

#include "common/fixed_text.h"
#include "config/server_settings.h"
#include "config/user_record.h"

namespace qavo {

struct Connection;

enum class SettingsMode {
    change,        // a logged-in user changes the own account
    registration,  // a new user registers from the browser
};

struct SettingsEntry {
    FixedText<40> pop3_user;            // user_id
    FixedText<40> old_password;         // user_pass0
    FixedText<40> new_password;         // user_pass1
    FixedText<40> new_password_again;   // user_pass2
    FixedText<40> name;                 // user_name
    FixedText<80> mail_address;         // user_mail_address
    FixedText<8> quotation;             // user_quotation
    FixedText<8> row_count;             // user_row_count, as typed
    FixedText<8> column_count;          // user_column_count, as typed
    int upload_no = 1;                  // user_upload_no
    bool header_flag = false;           // user_header_flag
    bool delete_flag = false;           // user_delete_flag: mark read mail in the list
    bool jump_flag = false;             // user_jump_flag
    bool cc_flag = false;               // user_cc_flag
    bool bcc_flag = false;              // user_bcc_flag
    bool folding = false;               // user_folding
    bool save_text = false;             // user_save_text
    bool delete_link = false;           // user_delete_link
    bool poppassd = false;              // user_poppassd: pass a new password on to the server
    std::string signature;              // the text area "message"
};

// The form of a new user: 10 rows, 80 columns, one attachment field, mail
// headers shown, every other flag off, every text empty.
SettingsEntry registration_defaults();

// The form of a stored account; rows and columns are the administrator's
// fixed values where users may not change them. The caller holds the
// GlobalLock.
SettingsEntry stored_settings(const UserRecord& user, const ServerSettings& settings);

// What the connection's post brought (form slots and the posted text).
SettingsEntry posted_settings(const Connection& connection);

// Puts a POP3 user name in place of the posted one (where the poppassd
// exchange and a later look at the post find it).
void replace_posted_pop3_user(Connection& connection, std::string_view pop3_user);

// A text of digits as the form shows it.
template <std::size_t Capacity>
void assign_number(FixedText<Capacity>& target, int value) {
    target = std::to_string(value);
}

}  // namespace qavo

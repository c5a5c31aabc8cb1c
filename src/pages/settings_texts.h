// Catalogue texts of the settings and registration pages, by what they say.
#pragma once

namespace qavo::settings_text {

// Each value is the place of a text in the message catalogue and is handed to page_text, so it may
// change only together with the catalogue. The gaps are not free: the top page uses 22 to 25, for
// instance, and the write page 98.
inline constexpr int name = 0;
inline constexpr int mail_address = 1;
inline constexpr int pop3_user = 3;
// The top page has this number under a name of its own, for its login form.
inline constexpr int password = 6;
inline constexpr int password_again = 7;
inline constexpr int old_password = 8;
inline constexpr int new_password = 9;
inline constexpr int new_password_again = 10;
inline constexpr int quotation = 11;
inline constexpr int signature = 12;
inline constexpr int change_button = 13;
inline constexpr int register_button = 14;
inline constexpr int password_note = 33;
inline constexpr int quotation_note = 34;
inline constexpr int columns = 35;
inline constexpr int rows = 36;
inline constexpr int upload_fields = 37;
inline constexpr int header_sentence = 38;   // "%s" takes show/hide
inline constexpr int header_show = 39;
inline constexpr int header_hide = 40;
// Completed by mark_on or mark_off, as delete_flag says; the sentence must hold one "%s".
inline constexpr int mark_sentence = 41;
inline constexpr int mark_on = 42;
inline constexpr int mark_off = 43;
inline constexpr int jump_sentence = 44;
inline constexpr int jump_on = 45;
inline constexpr int jump_off = 46;
inline constexpr int cc_box = 47;
inline constexpr int input_possible = 48;    // "%s" takes "CC" or "BCC"
inline constexpr int input_impossible = 49;
inline constexpr int bcc_box = 50;
// The result page puts one of these two after the folding, save-text and delete-link labels,
// except in English, where it writes ON or OFF.
inline constexpr int used = 52;
inline constexpr int not_used = 53;
inline constexpr int redo_button = 54;
// Shown when the stored password was replaced and the browser does the authentication; the link
// text after it needs close_browser as well.
inline constexpr int close_browser_note = 59;
inline constexpr int close_browser_link = 60;
inline constexpr int no_pop3_user = 62;
inline constexpr int pop3_user_taken = 63;
inline constexpr int old_password_wrong = 64;
inline constexpr int new_passwords_differ = 65;
inline constexpr int new_password_missing = 66;
inline constexpr int passwords_differ = 67;
inline constexpr int password_missing = 68;
inline constexpr int no_name = 69;
inline constexpr int no_mail_address = 70;
inline constexpr int rows_out_of_range = 73;     // "%d": the most rows
inline constexpr int columns_out_of_range = 74;  // "%d": the most columns
inline constexpr int signature_too_long = 75;
inline constexpr int add_users = 97;
inline constexpr int input_error = 99;
inline constexpr int registration_failed = 100;
inline constexpr int change_done = 101;
inline constexpr int registration_done = 102;
inline constexpr int settings_contents = 103;
inline constexpr int use_poppassd = 104;
inline constexpr int poppassd_changed = 105;
// Stands in for the whole quotation line when the stored quotation is empty.
inline constexpr int no_quotation = 106;
inline constexpr int error_message = 115;
inline constexpr int bad_mail_address = 120;
inline constexpr int change_title = 121;         // "%s": the display name
inline constexpr int poppassd_failed = 122;
inline constexpr int server_not_found = 123;
inline constexpr int connection_failed = 124;
inline constexpr int folding_box = 148;
inline constexpr int folding_line = 149;
inline constexpr int save_text_box = 155;
inline constexpr int delete_link_box = 156;

}  // namespace qavo::settings_text

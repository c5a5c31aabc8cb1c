// The form body parser. The request reader assembles a posted body into
// lines (an urlencoded body gives one field per line, its "&" turned into
// line feeds; a multipart body gives its boundary lines, part headers and
// part data) and hands each line here. The posted values land in fixed
// fields of the Connection:
//
//   field                          where                           bytes kept
//   a (login, remote forms)        slot 0                          39
//   b (login, remote forms)        slot 2                          39
//   user_id                        slot 0                          39
//   user_pass0/1/2                 slots 1, 2, 3                   39 each
//   user_name                      slot 4                          39
//   user_mail_address              slot 5                          79
//   user_row_count/column_count    slots 6, 7                      2, 3
//   user_quotation                 slot 8                          4
//   user_header/cc/bcc/delete/jump_flag  slots 9-13, first byte 1
//   user_apop_flag, user_poppassd  slots 22, 23, first byte 1
//   user_folding/save_text/delete_link  slots 26, 28, 29, first byte 1
//   user_upload_no                 slot 27                         2
//   send_subject                   slot 0                          299
//   send_to/cc/bcc                 slots 1, 2, 3, appended with "," 299 in all
//   book_nameN/deleteN/mail_addressN  assembled into the quote buffer
//   message                        quote buffer, CR LF after each line
//   delete_N                       "N," appended to the delete list
//   list_time                      posted_list_time
//   upload* parts (multipart)      files "temp\\USER\\USER.B.n"; names in upload_names
#pragma once

#include <string>

namespace qavo {

struct Connection;

// Slots of the posted fields (the request texts are in connection.h).
namespace posted_slot {
inline constexpr int login_name = 0;      // "a", user_id
inline constexpr int login_password = 2;  // "b"
inline constexpr int subject = 0;
inline constexpr int to = 1;
inline constexpr int cc = 2;
inline constexpr int bcc = 3;
inline constexpr int book_name = 4;
inline constexpr int book_address = 5;
inline constexpr int book_delete = 24;
}  // namespace posted_slot

// The body stops taking message text when it would reach this many bytes.
inline constexpr int kPostedTextLimit = 127984;

// Hands one body line (connection.line, connection.line_length bytes) to
// the handler of the reader phase.
void handle_body_line(Connection& connection);

// Appends `text` and CR LF to the quote buffer, unless that would reach the
// limit (the line is then dropped; a later, shorter one may still fit).
void append_message_line(Connection& connection, const char* text);

// The file an upload is written to: "temp\\USER\\USER.B.n", USER being the
// POP3 user name of the user the request is bound to and B the request's
// upload batch, so two requests of one user never share a file. Empty when
// the request is not bound to a logged-in user whose name can name a folder.
std::string upload_file_path(const Connection& connection, int n);

// Removes the files of the request's uploads that are still there: those of
// a mail that was not sent (a recipient error, a refused or broken send, a
// connection gone). A sent file is removed as it is sent.
void remove_unsent_uploads(const Connection& connection);

// After a post whose upload could not be written whole (upload_failed):
// closes the open upload and removes every upload file of the post, so no
// part of one is left behind.
void drop_uploaded_files(Connection& connection);

}  // namespace qavo

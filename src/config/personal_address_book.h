// A personal address book that does not fit into its user block lives in a
// file of its own, "<user directory>\\<pop3_user>.adr", plain, without a
// terminator. The file holds personal data: created with mode 0600.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

std::string address_book_file_path(std::string_view user_directory, std::string_view pop3_user);

// False when the file does not exist or cannot be read.
bool read_address_book_file(std::string_view user_directory, std::string_view pop3_user,
                            std::string& text);
// Replaces the file by a complete new one; creates the user directory
// (mode 0700) when it is missing.
bool write_address_book_file(std::string_view user_directory, std::string_view pop3_user,
                             std::string_view text);
// Deletes the file if there is one.
void delete_address_book_file(std::string_view user_directory, std::string_view pop3_user);

}  // namespace qavo

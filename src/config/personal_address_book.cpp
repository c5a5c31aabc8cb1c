/*
 * Reads, replaces and deletes the address-book file of one POP3 user. All three build the path
 * with address_book_file_path, so a change of naming there reaches them together.
 */
#include "config/personal_address_book.h"

#include "platform/files.h"

namespace qavo {

std::string address_book_file_path(std::string_view user_directory, std::string_view pop3_user) {
    std::string path(user_directory);
    path += '\\';
    path += pop3_user;
    path += ".adr";
    return path;
}

bool read_address_book_file(std::string_view user_directory, std::string_view pop3_user, std::string& text) {
    return read_whole_file(address_book_file_path(user_directory, pop3_user), text);
}

bool write_address_book_file(std::string_view user_directory, std::string_view pop3_user,
                             std::string_view text) {
    // The folder has to exist before the file is put into it. Its result is not looked at; the
    // caller learns only whether the file was replaced.
    make_folder(user_directory, 0700);
    return replace_file(address_book_file_path(user_directory, pop3_user), text, 0600);
}

void delete_address_book_file(std::string_view user_directory, std::string_view pop3_user) {
    std::string path = address_book_file_path(user_directory, pop3_user);
    if (file_exists(path)) {
        remove_file(path);
    }
}

}  // namespace qavo

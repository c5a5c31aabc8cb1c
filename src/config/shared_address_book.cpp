/*
 * Keeps the shared address book as one text held twice, in config.shared_book and in common.adb.
 * Loading takes the file into memory unparsed; saving joins the entries into a new text, installs
 * it in memory and then replaces or deletes the file. The parser read_address_entries stands apart
 * from both: it works on the text it is given and touches neither the configuration nor the disk.
 */
#include "config/shared_address_book.h"

#include "common/text.h"
#include "platform/files.h"
#include "platform/global_lock.h"

namespace qavo {

namespace {

constexpr std::size_t kTokenBytes = 259;

AddressEntry split_entry(const char* token) {
    AddressEntry entry;
    if (*skip_blanks(token) == '<') {
        entry.address = token;
        return entry;
    }
    const char* bracket = find_byte(token, '<');
    std::string_view name = bracket ? std::string_view(token, static_cast<std::size_t>(bracket - token))
                                    : std::string_view(token);
    // Blanks and tabs are never the second byte of a double-byte character.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    entry.name = name;
    const char* rest = bracket ? bracket : "";
    // Collapses a run of brackets into the single one added below: "Taro <<a@b>" gives the name
    // "Taro" and the address "<a@b>".
    while (*rest == '<') {
        ++rest;
    }
    entry.address = "<";
    entry.address += rest;
    return entry;
}

}  // namespace

std::string shared_book_file_path(std::string_view user_directory) {
    std::string path(user_directory);
    path += "\\common.adb";
    return path;
}

std::vector<AddressEntry> read_address_entries(std::string_view text) {
    std::string terminated(text);  // the token reader walks a NUL-terminated text
    std::vector<AddressEntry> entries;
    const char* cursor = terminated.c_str();
    char token[kTokenBytes + 1];
    while (next_token(cursor, token, kTokenBytes, ",\r\n")) {
        entries.push_back(split_entry(token));
    }
    return entries;
}

void load_shared_book(Configuration& config) {
    if (!read_whole_file(shared_book_file_path(config.location.user_directory), config.shared_book)) {
        config.shared_book.clear();
    }
}

bool save_shared_book(Configuration& config, const std::vector<AddressEntry>& entries) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += entries[i].name.view();
        text += entries[i].address.view();
    }
    const std::string path = shared_book_file_path(config.location.user_directory);
    // Taken only once the text is built, and held to the end so that memory and file change under
    // one lock.
    GlobalLockGuard guard(global_lock());
    config.shared_book = std::move(text);
    if (entries.empty()) {
        // With no file there is nothing to delete, which counts as success.
        return !file_exists(path) || remove_file(path);
    }
    make_folder(config.location.user_directory, 0700);
    return replace_file(path, config.shared_book, 0600);
}

}  // namespace qavo

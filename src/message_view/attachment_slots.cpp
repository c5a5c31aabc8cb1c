#include "message_view/attachment_slots.h"
#include "mime/header_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "platform/files.h"
#include "platform/global_lock.h"
#include "text/shift_jis_unicode.h"
#include "config/user_accounts.h"
#include "mime/content_type_parameters.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {

namespace {

constexpr int kTextAttachedFile = 131;
constexpr int kTextErrorOccurred = 116;

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// ASCII or a half-width katakana: what one byte of CP932 can be alone.
bool is_single_byte_character(unsigned char c) { return c < 0x80 || (c >= 0xA1 && c <= 0xDF); }

bool is_trail_byte(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

FixedText<kSlotNameCapacity>& current_slot_name(Connection& connection) {
    UserRecord& user = *connection.user;
    return user.attachment_file_names[static_cast<std::size_t>(user.attachment_slot_counter)];
}

// The user's folder under "temp", made when missing.
bool make_user_folder(const UserRecord& user) {
    if (!pop3_user_usable_as_file_name(user.pop3_user.view())) {
        return false;
    }
    GlobalLockGuard guard(global_lock());
    std::string folder = "temp\\";
    folder += user.pop3_user.view();
    return make_folder("temp") && make_folder(folder);
}

int open_for_writing(const UserRecord& user, int slot) {
    std::string path = to_os_path(attachment_file_path(user, slot));
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The position of the "." that starts the extension of `name`, or its end.
std::size_t extension_dot(std::string_view name) {
    std::size_t dot = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '.') {
            dot = i;
        } else if (is_lead_byte(name[i]) && i + 1 < name.size()) {
            ++i;
        }
    }
    return dot;
}

// "photo.jpg" with `letter` before the extension: "photoa.jpg".
void name_with_letter(FixedText<kSlotNameCapacity>& slot_name, std::string_view first, char letter) {
    std::size_t dot = extension_dot(first);
    std::string name(first.substr(0, dot));
    name += letter;
    name += first.substr(dot);
    slot_name = name;
}

bool has_extension(std::string_view name, std::string_view extension) {
    std::size_t dot = extension_dot(name);
    if (dot == name.size()) {
        return false;
    }
    std::string_view found = name.substr(dot + 1);
    return found.size() == extension.size() &&
           starts_equal_nocase(found.data(), extension.data(), extension.size());
}

std::string attachment_link(const Connection& connection, std::string_view name) {
    std::string link = "/mail/~";
    append_link_path(link, connection.user->pop3_user.view());
    link += '/';
    append_link_path(link, name);
    link += connection.link_suffix.view();
    return link;
}

// A part file that could not be written whole (the disk is full) is
// removed at once: its link then answers "not found" instead of offering
// the start of the file, and the page says that an error occurred.
void abandon_part_file(Connection& connection) {
    if (connection.open_file >= 0) {
        ::close(connection.open_file);
        connection.open_file = -1;
    }
    connection.part_file_pending_length = 0;
    UserRecord& user = *connection.user;
    int slot = user.attachment_slot_counter;
    remove_file(attachment_file_path(user, slot));
    user.attachment_in_use[static_cast<std::size_t>(slot)].store(0);
    end_mail_text(connection);
    write_formatted(connection, "\r\n<center><font size=+1>%s</font></center>\r\n",
                    page_text(connection, kTextErrorOccurred));
}

// Writes `bytes` to the open part file; a failed write abandons it.
void write_or_abandon(Connection& connection, const char* bytes, std::size_t length) {
    if (!write_all(connection.open_file, std::string_view(bytes, length))) {
        abandon_part_file(connection);
    }
}

// Writes what waits for the part file.
void flush_part_file(Connection& connection) {
    std::size_t pending = connection.part_file_pending_length;
    connection.part_file_pending_length = 0;
    write_or_abandon(connection, connection.part_file_pending, pending);
}

}  // namespace

void make_safe_file_name(char* name, std::size_t capacity, int slot) {
    std::size_t length = std::strlen(name);
    // Only a lead byte with a valid trail byte is one character; "/", ":"
    // and control bytes are never trail bytes, a "\\" may be one.
    // A pair counts only when CP932 has a character for it, so the stored
    // name always reads as CP932.
    auto pair_at = [&](std::size_t i) {
        return is_lead_byte(name[i]) && i + 1 < length && is_trail_byte(name[i + 1]) &&
               unicode_of_shift_jis(static_cast<std::uint16_t>(static_cast<unsigned char>(name[i]) << 8 |
                                                               static_cast<unsigned char>(name[i + 1]))) != 0;
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (pair_at(i)) {
            ++i;
        } else if (is_separator(name[i])) {
            start = i + 1;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = start; i < length; ++i) {
        if (pair_at(i)) {
            name[kept++] = name[i++];
            name[kept++] = name[i];
        } else if (!is_control(static_cast<unsigned char>(name[i]))) {
            name[kept++] = is_single_byte_character(static_cast<unsigned char>(name[i])) ? name[i] : '_';
        }
    }
    name[kept] = '\0';
    if (kept == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        default_part_name(name, capacity, slot);
    }
}

bool attachment_slot_free(const UserRecord& user) {
    return user.attachment_slot_counter >= 0 && user.attachment_slot_counter < kAttachmentSlots;
}

std::string attachment_file_path(const UserRecord& user, int slot) {
    std::string path = "temp\\";
    path += user.pop3_user.view();
    path += '\\';
    path += user.attachment_file_names[static_cast<std::size_t>(slot)].view();
    return path;
}

bool open_part_file(Connection& connection) {
    UserRecord& user = *connection.user;
    if (!attachment_slot_free(user) || !make_user_folder(user)) {
        return false;
    }
    int slot = user.attachment_slot_counter;
    auto& in_use = user.attachment_in_use[static_cast<std::size_t>(slot)];
    in_use.store(1);
    int fd = open_for_writing(user, slot);
    if (fd < 0) {
        FixedText<kSlotNameCapacity> first = current_slot_name(connection);
        for (char letter = 'a'; fd < 0 && letter <= 'z'; ++letter) {
            name_with_letter(current_slot_name(connection), first.view(), letter);
            fd = open_for_writing(user, slot);
        }
    }
    if (fd < 0) {
        in_use.store(0);  // nothing is being written: a download must not wait
        return false;
    }
    connection.open_file = fd;
    connection.part_file_pending_length = 0;
    return true;
}

namespace {

// A part the mail itself declares an attachment ("Content-Disposition:
// attachment"). Such a part keeps its link even when it has a Content-ID:
// some mail clients give every part one, and without the link the file
// would be stored but never offered.
bool declared_attachment(const Connection& connection) {
    if (connection.parsed_fields == nullptr) {
        return false;
    }
    std::string_view value = connection.parsed_fields->raw_content_disposition.view();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    constexpr std::string_view kAttachment = "attachment";
    if (value.size() < kAttachment.size() ||
        !starts_equal_nocase(value.data(), kAttachment.data(), kAttachment.size())) {
        return false;
    }
    value.remove_prefix(kAttachment.size());
    return value.empty() || value.front() == ';' || value.front() == ' ' || value.front() == '\t';
}

}  // namespace

void write_part_reference(Connection& connection, bool image) {
    UserRecord& user = *connection.user;
    std::size_t slot = static_cast<std::size_t>(user.attachment_slot_counter);
    if ((!user.attachment_content_ids[slot].empty() && !declared_attachment(connection)) ||
        get_request_state(connection) == request_state::message_as_text) {
        return;
    }
    std::string_view name = user.attachment_file_names[slot].view();
    std::string link = attachment_link(connection, name);
    if (image && !has_extension(name, "bmp")) {
        write_text(connection, "\r\n<center><img src=\"");
        write_text(connection, link);
        write_text(connection, "\"></center>\r\n");
        return;
    }
    if (connection.browser_flags & browser_flag::msie) {
        write_text(connection, "\r\n");
    }
    write_formatted(connection, "\r\n<center><font size=+1>%s : <a href=\"",
                    page_text(connection, kTextAttachedFile));
    write_text(connection, link);
    write_text(connection, "\">");
    // The link shows the name with every character the mail gave it.
    std::string_view shown = connection.attachment_shown_name.empty() ? name : connection.attachment_shown_name.view();
    write_text(connection, shown, kWriteEscape);
    end_mail_text(connection);
    write_text(connection, "</a></font></center>\r\n");
}

void write_part_file(Connection& connection, const char* bytes, std::size_t length) {
    if (connection.open_file < 0) {
        return;
    }
    if (connection.part_file_pending_length + length > kPartFilePendingCapacity) {
        flush_part_file(connection);
        if (connection.open_file < 0) {
            return;
        }
    }
    if (length >= kPartFilePendingCapacity) {
        write_or_abandon(connection, bytes, length);
        return;
    }
    std::memcpy(connection.part_file_pending + connection.part_file_pending_length, bytes, length);
    connection.part_file_pending_length += length;
}

bool close_part_file(Connection& connection) {
    if (connection.open_file < 0) {
        return false;
    }
    flush_part_file(connection);
    if (connection.open_file < 0) {
        return false;  // abandoned: no file
    }
    int fd = connection.open_file;
    connection.open_file = -1;
    if (::close(fd) != 0) {
        abandon_part_file(connection);  // the descriptor is gone either way
        return false;
    }
    UserRecord& user = *connection.user;
    if (attachment_slot_free(user)) {
        user.attachment_in_use[static_cast<std::size_t>(user.attachment_slot_counter)].store(0);
    }
    return true;
}

void append_link_path(std::string& target, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Every byte above ASCII is escaped: the browser then sends the
        // stored bytes back as they are, whatever charset it would pick.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"#%&'<>?\\", c) != nullptr) {
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 0x0F];
        } else {
            target += text[i];
        }
    }
}

}  // namespace qavo

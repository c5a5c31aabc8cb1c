/*
 * Takes a posted body line by line and files its values into the Connection. handle_body_line
 * picks a handler by reader_phase, and the handlers move that phase on themselves: an empty line
 * ends a part's headers and the part's name picks the data phase, while a boundary line leads back
 * to the headers. Urlencoded and multipart fields end in the same settings, mail and address-book
 * handlers. Progress between lines is kept in the Connection (slots, quote buffer, open file,
 * upload counter), so the lines must come in body order.
 */
#include "http/form_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/text.h"
#include "platform/files.h"
#include "platform/global_lock.h"
#include "text/character_references.h"
#include "text/message_catalogue.h"
#include "config/user_accounts.h"
#include "config/user_record.h"
#include "mime/mail_address.h"
#include "http/connection.h"
#include "http/percent_decoding.h"

namespace qavo {

namespace {

char* slot(Connection& connection, int index) { return connection.form_slots[index]; }

// Copies at most `kept` bytes of `value` into a slot, never splitting a
// double-byte character.
void copy_into_slot(Connection& connection, int index, const char* value, std::size_t kept) {
    // copy_bounded is given the room including the terminating zero, so 39 kept bytes are passed
    // as 40.
    copy_bounded(slot(connection, index), value, kept + 1);
}

// --- field name and value ---------------------------------------------------

enum class FieldMode { urlencoded, multipart };

// A field as the handlers see it: its name (after the prefix) and value.
struct Field {
    const char* name;
    const char* value;  // nullptr: the field has no value
};

// Splits "name=value" (urlencoded) in the connection's command buffer, or
// takes name and value as given (multipart).
Field split_field(Connection& connection, const char* text, FieldMode mode, const char* value) {
    if (mode == FieldMode::multipart) {
        return {text, value};
    }
    const char* equals = std::strchr(text, '=');
    // Text without "=" is all name, and its value is nullptr. "id=" is different: it gives an
    // empty value, which the settings handler stores and the mail handler skips.
    std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - text)
                                                : std::strlen(text);
    // A longer name is cut so that it and its zero fit the command buffer.
    if (name_length >= sizeof connection.command) {
        name_length = sizeof connection.command - 1;
    }
    // Only the name is copied, because it needs a zero of its own. The value keeps pointing into
    // the line, so it is good only until the next line is read.
    std::memcpy(connection.command, text, name_length);
    connection.command[name_length] = '\0';
    return {connection.command, equals != nullptr ? equals + 1 : nullptr};
}

// --- settings fields ("user_") ----------------------------------------------

struct SettingsField {
    const char* name;
    int slot;
    int kept;  // 0: a flag, the slot's first byte becomes 1
};

// Names are what follows "user_" and are compared whole, so the order of the rows does not matter.
// "user_mail_address=..." finds {"mail_address", 5, 79} and puts at most 79 bytes into slot 5.
constexpr SettingsField kSettingsFields[] = {
    {"id", 0, 39},          {"pass0", 1, 39},        {"pass1", 2, 39},
    {"pass2", 3, 39},       {"mail_address", 5, 79}, {"name", 4, 39},
    {"quotation", 8, 4},    {"row_count", 6, 2},     {"column_count", 7, 3},
    {"upload_no", 27, 2},   {"delete_flag", 12, 0},  {"header_flag", 9, 0},
    {"cc_flag", 10, 0},     {"bcc_flag", 11, 0},     {"jump_flag", 13, 0},
    {"apop_flag", 22, 0},   {"poppassd", 23, 0},     {"folding", 26, 0},
    {"save_text", 28, 0},   {"delete_link", 29, 0},
};

// Stores one settings field by looking its name up in kSettingsFields; an unknown name is ignored.
// An empty value still overwrites a text slot, so a user can clear a setting.
void handle_settings_field(Connection& connection, const char* text, FieldMode mode,
                           const char* value = nullptr) {
    Field field = split_field(connection, text, mode, value);
    if (field.value == nullptr) {
        return;
    }
    for (const SettingsField& known : kSettingsFields) {
        if (std::strcmp(field.name, known.name) != 0) {
            continue;
        }
        if (known.kept == 0) {
            // Being posted is what sets a flag, as browsers send a checkbox only when it is
            // ticked; the value is not read.
            slot(connection, known.slot)[0] = 1;
        } else {
            copy_into_slot(connection, known.slot, field.value,
                           static_cast<std::size_t>(known.kept));
        }
        return;
    }
}

// --- mail fields ("send_") --------------------------------------------------

constexpr std::size_t kRecipientRoom = 299;

// A written mail keeps every character: the browser posts those that the
// page's Shift_JIS cannot hold as references ("&#128512;"), which become
// the characters again (as character marks) before anything is cut.
const char* with_characters(const char* value, char (&buffer)[kLineCapacity]) {
    // Decoding works in place in the caller's buffer, so the result lives only as long as that
    // buffer.
    std::size_t length = copy_bounded(buffer, value, sizeof buffer);
    decode_character_references(buffer, length);
    return buffer;
}

// Joins repeated recipient fields into one comma-separated list: "a@x" followed by "b@x" becomes
// "a@x,b@x". What goes past kRecipientRoom bytes is cut off.
void append_recipient(char* target, const char* value) {
    std::size_t held = std::strlen(target);
    if (held >= 1 && held <= kRecipientRoom - 1) {
        target[held++] = ',';
        target[held] = '\0';
    }
    if (held < kRecipientRoom) {
        // With "a@x," held, 4 bytes are used and 295 are left; the added 1 is for the terminating
        // zero.
        copy_bounded(target + held, value, kRecipientRoom - held + 1);
    }
}

// Stores one field of a written mail. A repeated subject replaces the earlier one, while
// recipients add up.
void handle_mail_field(Connection& connection, const char* text, FieldMode mode,
                       const char* value = nullptr) {
    Field field = split_field(connection, text, mode, value);
    // An empty box is skipped here, so it neither clears a subject nor adds a stray comma to a
    // list.
    if (field.value == nullptr || field.value[0] == '\0') {
        return;
    }
    // field.value points into this buffer from here on, so it has to outlive the copies below.
    char decoded[kLineCapacity];
    field.value = with_characters(field.value, decoded);
    if (std::strcmp(field.name, "subject") == 0) {
        copy_into_slot(connection, posted_slot::subject, field.value, kRecipientRoom);
    } else if (std::strcmp(field.name, "to") == 0) {
        append_recipient(slot(connection, posted_slot::to), field.value);
    } else if (std::strcmp(field.name, "cc") == 0) {
        append_recipient(slot(connection, posted_slot::cc), field.value);
    } else if (std::strcmp(field.name, "bcc") == 0) {
        append_recipient(slot(connection, posted_slot::bcc), field.value);
    }
}

// --- address-book fields ("book_") ------------------------------------------

// A name may not hold the bytes that make an address line ambiguous.
bool name_has_address_syntax(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        // The second byte of a pair can be 0x40, the code of "@", so both bytes are stepped over
        // together.
        if (is_lead_byte(*p) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (std::strchr("<>(),@", *p) != nullptr) {
            return true;
        }
    }
    return false;
}

// Puts a catalogue text in the request's language into the error slot. A later error replaces an
// earlier one, so when both name and address are refused the address text remains.
void set_book_error(Connection& connection, int text_index) {
    std::snprintf(slot(connection, form_slot::book_error), form_slot::capacity, "%s\r\n",
                  catalogue_text(text_index, connection.language));
}

// Appends `text` to the quote buffer within the posted-text limit.
void append_to_quote(Connection& connection, const char* text) {
    std::size_t length = std::strlen(text);
    // The text goes in whole or not at all, so no entry is cut in the middle. With 127980 bytes
    // held, 3 more are taken and 4 are not; the total stays below the limit, with a byte over for
    // the zero.
    if (connection.posted_text_length + length >= kPostedTextLimit) {
        return;
    }
    std::memcpy(connection.quote + connection.posted_text_length, text, length);
    connection.posted_text_length += static_cast<std::int32_t>(length);
    connection.quote[connection.posted_text_length] = '\0';
}

// An entry is complete once its address came: name and address of the same
// entry number (or an address after a nameless entry).
void commit_book_entry(Connection& connection) {
    // The first byte of the name and address slots is the entry number and the text starts at the
    // second. The number 0 stands for none.
    char* name = slot(connection, posted_slot::book_name);
    char* address = slot(connection, posted_slot::book_address);
    char* delete_mark = slot(connection, posted_slot::book_delete);
    unsigned char name_number = static_cast<unsigned char>(name[0]);
    unsigned char address_number = static_cast<unsigned char>(address[0]);
    // name3 followed by mail_address3 is complete, and so is mail_address3 with no name before it.
    // name3 followed by mail_address4 is not, and both slots are then left as they are.
    if (address[1] == '\0' ||
        !(name_number == address_number || (name_number == 0 && address_number != 0))) {
        return;
    }
    // A marked entry is left out of the list being rebuilt, but its slots are still cleared below.
    if (delete_mark[0] == 0) {
        if (name_has_address_syntax(name + 1)) {
            // Both checks only record an error; the entry is appended all the same.
            set_book_error(connection, 119);
        }
        if (!is_acceptable_address(address + 1)) {
            set_book_error(connection, 120);
        }
        // Room for two full slots and the comma, space, angle brackets and zero around them.
        char entry[form_slot::capacity * 2 + 8];
        // Entries are joined by commas: after a first one, "Ann" and "ann@x" add ",Ann <ann@x>".
        std::snprintf(entry, sizeof entry, "%s%s <%s>",
                      connection.posted_text_length > 0 ? "," : "", name + 1, address + 1);
        append_to_quote(connection, entry);
    }
    // A name left here would keep its number and hold back a following entry that has an address
    // only.
    name[0] = name[1] = '\0';
    address[0] = address[1] = '\0';
    delete_mark[0] = 0;
}

// Reads the number at the end of a field name, 0 when there is no digit. Only the low 8 bits are
// kept, to fit the one byte the slot has for it: 257 becomes 1.
unsigned char entry_number(const char* digits) {
    if (*digits < '0' || *digits > '9') {
        return 0;
    }
    return static_cast<unsigned char>(read_decimal(digits) & 0xFF);
}

// Collects the name, delete mark and address of one entry, which come as separate fields. The
// offsets 4, 6 and 12 are the lengths of the prefixes, so "name12" leaves "12" to be read as the
// number.
void handle_book_field(Connection& connection, const char* text, FieldMode mode,
                       const char* value = nullptr) {
    // Scripted pages (version 3 and later) post the whole book as "message".
    if ((connection.browser_flags & browser_flag::version3) != 0) {
        return;
    }
    Field field = split_field(connection, text, mode, value);
    if (field.value == nullptr || field.value[0] == '\0') {
        return;
    }
    if (has_prefix(field.name, "name")) {
        char* name = slot(connection, posted_slot::book_name);
        name[0] = static_cast<char>(entry_number(field.name + 4));
        // One byte of the slot holds the number, so one byte less of text is kept than in the
        // plain name field.
        copy_bounded(name + 1, field.value, 38 + 1);
    } else if (has_prefix(field.name, "delete")) {
        const char* digits = field.name + 6;
        if (*digits >= '0' && *digits <= '9') {
            slot(connection, posted_slot::book_delete)[0] =
                static_cast<char>(read_decimal(digits) & 0xFF);
        }
    } else if (has_prefix(field.name, "mail_address")) {
        char* address = slot(connection, posted_slot::book_address);
        address[0] = static_cast<char>(entry_number(field.name + 12));
        copy_bounded(address + 1, field.value, 78 + 1);
        // The address closes the entry, so it has to come after the entry's name and delete mark.
        // A delete mark posted after it would count for the next entry.
        commit_book_entry(connection);
    }
}

// --- urlencoded lines (phases 2 and 3) --------------------------------------

void append_delete_number(Connection& connection, const char* text) {
    // The number is in the field's name and its value is ignored: "delete_12=on" adds "12,".
    const char* equals = std::strchr(text, '=');
    std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - text)
                                           : std::strlen(text);
    // A number that does not fit is left out whole, since a cut one would be a different number.
    if (connection.delete_list.size() + length + 1 < kLineCapacity) {
        connection.delete_list.append(std::string_view(text, length));
        connection.delete_list.append(',');
    }
}

// Sorts one "name=value" line by its prefix. A line that matches none is dropped, unless a message
// is being read.
void handle_urlencoded_line(Connection& connection) {
    const char* line = connection.line;
    if (has_prefix(line, "message=")) {
        append_message_line(connection, line + 8);
        // The message may run over several lines and only the first carries the name. This phase
        // lets the following lines be taken as more of its text.
        connection.reader_phase = reader_phase::urlencoded_message;
    } else if (has_prefix(line, "user_")) {
        handle_settings_field(connection, line + 5, FieldMode::urlencoded);
    } else if (has_prefix(line, "send_")) {
        handle_mail_field(connection, line + 5, FieldMode::urlencoded);
    } else if (has_prefix(line, "book_")) {
        handle_book_field(connection, line + 5, FieldMode::urlencoded);
    } else if (has_prefix(line, "delete_")) {
        append_delete_number(connection, line + 7);
    } else if (has_prefix(line, "list_time")) {
        const char* equals = std::strchr(line, '=');
        // Without a digit after "=" the earlier posted_list_time stays.
        if (equals != nullptr && equals[1] >= '0' && equals[1] <= '9') {
            connection.posted_list_time = static_cast<std::int32_t>(read_decimal(equals + 1));
        }
    } else if (has_prefix(line, "a=")) {
        copy_into_slot(connection, posted_slot::login_name, line + 2, 39);
    } else if (has_prefix(line, "b=")) {
        copy_into_slot(connection, posted_slot::login_password, line + 2, 39);
    } else if (connection.reader_phase == reader_phase::urlencoded_message) {
        if (has_prefix(line, "upload")) {
            // An upload field ends the message; back in this phase, lines without a known prefix
            // are ignored again.
            connection.reader_phase = reader_phase::urlencoded;
        } else {
            append_message_line(connection, line);
        }
    }
}

// --- multipart part headers (phase 4) ---------------------------------------

// The last path element of a file name: after the last "\\", "/" or ":",
// never inside a double-byte character.
const char* last_path_element(const char* name) {
    // "C:\docs\a.txt" gives "a.txt", and a name that ends in a separator gives an empty string.
    // Pairs are stepped over because the second byte can be 0x5C, the code of the backslash, as in
    // 95 5C.
    const char* element = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (is_lead_byte(*p) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') {
            element = p + 1;
        }
    }
    return element;
}

// Copies `text` up to a quotation mark or line feed, at most `max_bytes`.
void copy_until_quote(char* target, const char* text, std::size_t max_bytes) {
    std::size_t n = 0;
    while (text[n] != '\0' && text[n] != '"' && text[n] != '\n') {
        ++n;
    }
    // May shorten n further so that a double-byte character is not cut in half. The target needs
    // max_bytes + 1 bytes, for the zero.
    n = sjis_safe_length(text, n, max_bytes);
    std::memcpy(target, text, n);
    target[n] = '\0';
}

void close_open_file(Connection& connection) {
    if (connection.open_file >= 0) {
        ::close(connection.open_file);
        // -1 marks that no file is open. Without it a second call would close the same number
        // again, which by then may belong to another file.
        connection.open_file = -1;
    }
}

// Requests of one user may post at the same moment (two tabs, two
// machines): the number of the request's batch keeps their files apart.
std::uint32_t next_upload_batch() {
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t batch = ++last;
    // 0 in upload_batch means that no batch was taken yet, so it is passed over when the counter
    // wraps: after 4294967295 comes 1.
    return batch != 0 ? batch : ++last;
}

// Opens the file for upload n of this request, whose name already stands in upload_names[n].
void open_upload_file(Connection& connection) {
    int n = connection.upload_counter;
    if (connection.upload_batch == 0) {
        // Taken once, at the request's first file; the later files share the batch and differ in
        // n.
        connection.upload_batch = next_upload_batch();
    }
    std::string path = upload_file_path(connection, n);
    if (path.empty()) {
        return;  // not logged in: the part is read and dropped
    }
    {
        // The inner block gives the global lock back before the file is opened, so the lock covers
        // the folder only.
        GlobalLockGuard guard(global_lock());
        make_folder("temp\\" + std::string(connection.user->pop3_user.view()));
    }
    // A boundary line does not close the file of the part before it, so that file can still be
    // open here and its descriptor would be lost.
    close_open_file(connection);
    connection.open_file =
        ::open(to_os_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (connection.open_file < 0 && (errno == ENOSPC || errno == EDQUOT)) {
        connection.upload_failed = 1;  // a full disk: the mail must not go without the file
    }
    connection.upload_counter = static_cast<std::int16_t>(n + 1);
}

// Reads the field name and file name from a part's Content-Disposition line; other headers are
// ignored. The items must come in the order form-data, name, filename.
void handle_part_header(Connection& connection) {
    if (!has_prefix_nocase(connection.line, "Content-Disposition:")) {
        return;
    }
    const char* cursor = connection.line + std::strlen("Content-Disposition:");
    char* token = connection.command;
    constexpr const char* kSeparators = " ;\n";
    if (!next_token(cursor, token, kLineCapacity - 1, kSeparators) ||
        ::strcasecmp(token, "form-data") != 0) {
        return;
    }
    if (!next_token(cursor, token, kLineCapacity - 1, kSeparators) ||
        !has_prefix_nocase(token, "name=")) {
        return;
    }
    const char* name = token + 5;
    if (*name == '"') {
        ++name;
    }
    // Kept in its slot because the empty line after the headers and each data line look at it
    // again.
    copy_until_quote(slot(connection, form_slot::part_name), name, 299);

    // Looked at through the cursor, not as a token, since a file name may itself hold spaces and
    // semicolons.
    if (!has_prefix_nocase(cursor, "filename=")) {
        return;  // an ordinary field
    }
    const char* file_name = cursor + 9;
    if (*file_name == '"') {
        ++file_name;
    }
    // The name ends at its closing quotation mark; its last path element is
    // what the browser's user chose.
    char* value = connection.scratch;
    copy_until_quote(value, file_name, kLineCapacity - 1);
    const char* element = last_path_element(value);
    char decoded[kLineCapacity];
    if ((connection.browser_flags & browser_flag::mac) != 0) {
        // For requests with the mac flag the name is percent-encoded: "a%20b.txt" becomes "a
        // b.txt".
        percent_decode(decoded, element, kLineCapacity - 1);
        element = decoded;
    }
    int n = connection.upload_counter;
    if (n >= kUploadSlots) {
        return;
    }
    char chosen[kLineCapacity];
    // element may point into decoded, which with_characters fills anew on the next line, so the
    // name is moved out first.
    copy_until_quote(chosen, element, kLineCapacity - 1);
    copy_bounded(connection.upload_names[n], with_characters(chosen, decoded), 300);
    // The counter has not moved yet, so the next part with a file name uses this entry again.
    if (connection.upload_names[n][0] == '\0') {
        return;  // no file was chosen
    }
    open_upload_file(connection);
}

// Handles header lines until the empty line, then picks the data phase by the part name. Names
// that are neither message nor upload are sorted later, in handle_part_value.
void handle_part_head_line(Connection& connection) {
    if (connection.line[0] != '\0') {
        handle_part_header(connection);
        return;
    }
    const char* part = slot(connection, form_slot::part_name);
    if (has_prefix(part, "message")) {
        connection.reader_phase = reader_phase::part_message;
    } else if (has_prefix(part, "upload")) {
        // A line end still held from the part before belongs in front of its boundary and must not
        // open this file.
        connection.held_line_end = 0;
        connection.reader_phase = reader_phase::part_upload;
    } else {
        connection.reader_phase = reader_phase::part_value;
    }
}

// --- multipart part data (phases 5, 6, 7) -----------------------------------

bool line_is_boundary(const Connection& connection) {
    // Compares the start of the line only, so the closing boundary, which has "--" added, matches
    // too. memcmp is used because upload data may hold zero bytes.
    const char* boundary = connection.form_slots[form_slot::boundary];
    std::size_t length = std::strlen(boundary);
    return static_cast<std::size_t>(connection.line_length) >= length &&
           std::memcmp(connection.line, boundary, length) == 0;
}

// Writes to the open upload file; a failed write (a full disk) closes it
// and marks the post, whose mail then is not sent.
void write_upload_bytes(Connection& connection, const char* bytes, std::size_t length) {
    if (!write_all(connection.open_file, std::string_view(bytes, length))) {
        connection.upload_failed = 1;
        close_open_file(connection);
    }
}

// Writes upload data so that the CR LF in front of the next boundary line
// never reaches the file: a line's closing CR LF is held back until another
// data line follows.
void write_upload_line(Connection& connection) {
    if (connection.open_file < 0) {
        return;
    }
    // Another data line has come, so the held CR LF was part of the file and is written before it.
    if (connection.held_line_end != 0) {
        write_upload_bytes(connection, "\r\n", 2);
        connection.held_line_end = 0;
    }
    std::size_t length = static_cast<std::size_t>(connection.line_length);
    // The lines "ab" CR LF and "cd" CR LF before a boundary leave "ab" CR LF "cd" in the file.
    if (length >= 2 && connection.line[length - 2] == '\r' && connection.line[length - 1] == '\n') {
        connection.held_line_end = 1;
        length -= 2;
    }
    // Checked again because a failed write of the held line end closes the file.
    if (connection.open_file >= 0) {
        write_upload_bytes(connection, connection.line, length);
    }
}

// The part name without its prefix serves as the field name and the line is the value, so an "="
// in it has no meaning.
void handle_part_value(Connection& connection) {
    const char* part = slot(connection, form_slot::part_name);
    if (has_prefix(part, "send_")) {
        handle_mail_field(connection, part + 5, FieldMode::multipart, connection.line);
    } else if (has_prefix(part, "user_")) {
        handle_settings_field(connection, part + 5, FieldMode::multipart, connection.line);
    } else if (has_prefix(part, "book_")) {
        handle_book_field(connection, part + 5, FieldMode::multipart, connection.line);
    }
}

void handle_part_data_line(Connection& connection) {
    // Tested before the phase is looked at, so a boundary ends any kind of part and is not stored
    // as data.
    if (line_is_boundary(connection)) {
        connection.reader_phase = reader_phase::part_head;
        return;
    }
    switch (connection.reader_phase) {
    case reader_phase::part_message:
        append_message_line(connection, connection.line);
        break;
    case reader_phase::part_upload:
        write_upload_line(connection);
        break;
    default:
        handle_part_value(connection);
        break;
    }
}

}  // namespace

void append_message_line(Connection& connection, const char* text) {
    char decoded[kLineCapacity];
    // Decoding comes first, so the limit below counts the bytes that are really stored.
    text = with_characters(text, decoded);
    std::size_t length = std::strlen(text);
    if (connection.posted_text_length + length + 2 >= kPostedTextLimit) {
        return;
    }
    char* end = connection.quote + connection.posted_text_length;
    std::memcpy(end, text, length);
    end[length] = '\r';
    end[length + 1] = '\n';
    // The zero is not counted in posted_text_length, so the next line is written over it.
    end[length + 2] = '\0';
    connection.posted_text_length += static_cast<std::int32_t>(length + 2);
}

std::string upload_file_path(const Connection& connection, int n) {
    if (connection.login_flag != 1 || connection.user == nullptr) {
        return {};
    }
    std::string_view user = connection.user->pop3_user.view();
    // The user name becomes both a folder and part of the file name, so one that cannot serve as a
    // file name gives no path.
    if (user.empty() || !pop3_user_usable_as_file_name(user)) {
        return {};
    }
    // User "ann" with batch 7 and n 0 gives "temp\ann\ann.7.0".
    std::string path = "temp\\";
    path.append(user);
    path += '\\';
    path.append(user);
    path += '.';
    path += std::to_string(connection.upload_batch);
    path += '.';
    path += std::to_string(n);
    return path;
}

void remove_unsent_uploads(const Connection& connection) {
    if (connection.upload_batch == 0) {
        return;  // the request wrote no upload
    }
    for (int n = 0; n < kUploadSlots; ++n) {
        std::string path = upload_file_path(connection, n);
        // An empty path comes from the login or the user name, not from n, so the other numbers
        // would give none either.
        if (path.empty()) {
            return;
        }
        // The batch in the path keeps this to the request's own files; another request of the same
        // user keeps its uploads.
        remove_file(path);
    }
}

// Lines that come in any other phase are ignored.
void handle_body_line(Connection& connection) {
    switch (connection.reader_phase) {
    case reader_phase::urlencoded:
    case reader_phase::urlencoded_message:
        handle_urlencoded_line(connection);
        break;
    case reader_phase::part_head:
        handle_part_head_line(connection);
        break;
    case reader_phase::part_value:
    case reader_phase::part_message:
    case reader_phase::part_upload:
        handle_part_data_line(connection);
        break;
    default:
        break;
    }
}

void drop_uploaded_files(Connection& connection) {
    // Closing first also sets open_file to -1, so data lines that still follow are not written.
    close_open_file(connection);
    remove_unsent_uploads(connection);
}

}  // namespace qavo

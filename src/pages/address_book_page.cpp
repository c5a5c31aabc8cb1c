/*
 * Writes the address-book page and takes its post. Rows are counted and the sender named by the
 * request is added before any of the page goes out, because a failed save answers with an error
 * page instead. The body is then written from a copy of the book, as script form or plain form.
 * The book in the user record is read and changed only under the global lock, which each helper
 * takes for itself and releases before output starts. A change that cannot be saved is undone in
 * the record, so record and file stay alike.
 */
#include "pages/address_book_page.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/text.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/effective_option.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/error_pages.h"
#include "page_kit/form_text.h"
#include "pages/address_book_entries.h"
#include "pages/address_book_script.h"

namespace qavo {

namespace {

// Numbers handed to page_text. The two texts marked "%s" serve as snprintf formats with one string
// argument, so they must not ask for more.
constexpr int kTextName = 0;
constexpr int kTextMailAddress = 1;
constexpr int kTextRedo = 54;
constexpr int kTextGoBackToList = 55;
constexpr int kTextBookTitle = 78;     // "%s": the display name
constexpr int kTextAdd = 81;
constexpr int kTextPlainAddNote = 82;
constexpr int kTextPlainChangeNote = 83;
constexpr int kTextPlainDeleteNote = 84;
constexpr int kTextUpdate = 85;
constexpr int kTextInputError = 99;
constexpr int kTextDelete = 126;
constexpr int kTextUp = 139;
constexpr int kTextDown = 140;
constexpr int kTextSortByName = 141;
constexpr int kTextSortByAddress = 142;
constexpr int kTextEdit = 143;
constexpr int kTextBack = 145;
constexpr int kTextSenderAdded = 146;  // "%s": the sender
constexpr int kTextUpdateNote = 147;
constexpr int kTextMailList = 152;

// The visible width of the fields in both forms; the two lengths after it become their maxlength.
constexpr int kFieldSize = 40;
constexpr int kNameLength = 40;
constexpr int kAddressLength = 80;
constexpr int kButtonSpacing = 2;

// A book may be longer than one attribute piece takes: it goes in pieces
// that end behind a comma (or behind a whole character).
void write_long_attribute_text(Connection& connection, std::string_view text) {
    constexpr std::size_t kPiece = 2048;
    while (!text.empty()) {
        std::size_t length = text.size();
        if (length > kPiece) {
            // rfind may return kPiece itself, so a piece ending in a comma can be 2049 bytes long.
            // With commas at 2000 and 2100 the first piece is 2001 bytes, comma included, and the
            // next starts right behind it.
            std::size_t comma = text.rfind(',', kPiece);
            length = comma != std::string_view::npos && comma > 0 ? comma + 1
                                                                  : sjis_safe_length(text.data(), text.size(), kPiece);
        }
        write_attribute_text(connection, text.substr(0, length));
        text.remove_prefix(length);
    }
}

// The one switch between the two forms. Form tag, entries, controls and hidden fields all ask it,
// and their answers have to agree: the script's functions work on the select list, which the plain
// form does not have.
bool runs_scripts(const Connection& connection) {
    return (connection.browser_flags & browser_flag::version3) != 0;
}

// Yields a pointer into the connection. The callers take a text whose first byte is zero as not
// given.
const char* slot_text(const Connection& connection, int slot) { return connection.form_slots[slot]; }

std::string book_title(const Connection& connection) {
    std::string_view name = display_name(connection);
    // snprintf cuts a title longer than 511 bytes. The display name is a view, so it is copied
    // into a string to get the closing zero that "%s" needs.
    char title[512];
    std::snprintf(title, sizeof title, page_text(connection, kTextBookTitle),
                  std::string(name).c_str());
    return title;
}

// The message to go back to comes from the URL: it stays text in the link.
void write_back_links(Connection& connection, const char* back, int list_text) {
    // With back "12" the first link leads to /mail/12.html plus the suffix. list_text only picks
    // the caption of the second link, which differs between heading and footer.
    const char* suffix = connection.link_suffix.c_str();
    write_text(connection, "<a href=\"/mail/");
    write_attribute_text(connection, back);
    write_formatted(connection, ".html%s\">%s</a>    <a href=\"/mail/index.html%s\">%s</a>", suffix,
                    page_text(connection, kTextBack), suffix, page_text(connection, list_text));
}

void write_heading(Connection& connection, const char* added, const char* back) {
    send_frame_start(connection, kFrameBody | kFramePre | kFrameCenter);
    write_text(connection, "<font size=+1>");
    write_text(connection, book_title(connection));
    write_text(connection, "</font>\r\n\r\n");
    if (added[0] != '\0') {
        write_text(connection, "<font size=2>");
        // The note is formatted first and escaped as a whole when written, so markup characters in
        // the sender show as text. A note longer than 1023 bytes is cut.
        char note[1024];
        std::snprintf(note, sizeof note, page_text(connection, kTextSenderAdded), added);
        write_text(connection, note, kWriteEscape);
        write_text(connection, "</font>");
    }
    if (back[0] != '\0') {
        write_text(connection, "<pre>");
        write_back_links(connection, back, kTextGoBackToList);
        write_text(connection, "<hr></pre>");
        write_text(connection, "</pre>");
    } else {
        write_mail_list_link(connection);
        write_text(connection, "</pre>");
        write_text(connection, "<hr>");
    }
}

// The form's name matters: the script reaches the fields as document.mail. In the script form
// iplus copies the list into the hidden message field just before the post, and ireset rebuilds
// the list, because a browser's own reset does not bring back changed options.
void write_form_tag(Connection& connection) {
    write_formatted(connection, "<form name=\"mail\" method=\"post\"%s action=\"/mail/book/index.html%s\" %s>",
                    (connection.browser_flags & browser_flag::msie) ? " enctype=\"multipart/form-data\"" : "",
                    connection.link_suffix.c_str(),
                    runs_scripts(connection) ? "onSubmit=\"iplus()\" onReset=\"ireset()\"" : "");
}

// The number ties an entry's name, address and delete box together, as in book_name3,
// book_mail_address3 and book_delete3. Labels are padded to 18 columns so that the fields line up
// in preformatted text.
void write_plain_entry(Connection& connection, int number, std::string_view entry) {
    BookEntryParts parts = split_book_entry(entry);
    write_formatted(connection, "%-18s: <input type=text name=\"book_name%d\" value=\"", page_text(connection, kTextName),
                    number);
    write_attribute_text(connection, parts.name);
    write_formatted(connection, "\" size=%d maxlength=%d>", kFieldSize, kNameLength);
    write_formatted(connection, "  <input type=checkbox name=\"book_delete%d\">%s\r\n", number,
                    page_text(connection, kTextDelete));
    write_formatted(connection, "%-18s: <input type=text name=\"book_mail_address%d\" value=\"",
                    page_text(connection, kTextMailAddress), number);
    write_attribute_text(connection, parts.address);
    write_formatted(connection, "\" size=%d maxlength=%d>\r\n\r\n", kFieldSize, kAddressLength);
}

// The entries; returns how many there were.
int write_entries(Connection& connection, std::string_view book) {
    // Numbers start at 1, and entries skipped as empty take none: two entries with ",," between
    // them get 1 and 2. The caller gives the new entry's fields the next number.
    int number = 0;
    for (std::string_view entry : address_book_entries(book)) {
        ++number;
        if (runs_scripts(connection)) {
            write_text(connection, "<option>");
            write_element_text(connection, entry);
        } else {
            write_plain_entry(connection, number, entry);
        }
    }
    return number;
}

// Closes the select list that write_book_page_body opened, then writes the buttons that work on
// it. isort(0) sorts by the entry text as it stands, isort(1) by address. The argument -1 makes
// idelete end a running edit as well, and makes iadd append at the end of the list.
void write_script_controls(Connection& connection) {
    char spacer[64];
    link_spacer(connection.browser_flags, kButtonSpacing, spacer, sizeof spacer);
    write_text(connection, "</select><br>");
    write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"iup()\">%s", page_text(connection, kTextUp),
                    spacer);
    write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"idown()\">%s",
                    page_text(connection, kTextDown), spacer);
    write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"isort(0)\">%s",
                    page_text(connection, kTextSortByName), spacer);
    write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"isort(1)\">%s",
                    page_text(connection, kTextSortByAddress), spacer);
    write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"idelete(-1)\"><br><br>",
                    page_text(connection, kTextDelete));
    write_formatted(connection, "<pre>%-18s: <input type=text name=\"book_name\" size=%d maxlength=%d>\r\n",
                    page_text(connection, kTextName), kFieldSize, kNameLength);
    write_formatted(connection, "%-18s: <input type=text name=\"book_mail_address\" size=%d maxlength=%d>",
                    page_text(connection, kTextMailAddress), kFieldSize, kAddressLength);
    // Name and caption of the second button both count: iedit compares the value of bedit with the
    // edit text to tell whether to take an entry out of the list or put one back.
    write_formatted(connection,
                    "\r\n<input type=\"button\" value=\"%s\" onClick=\"iadd(-1)\">  "
                    "<input name=\"bedit\" type=\"button\" value=\"%s\" onClick=\"iedit()\"></pre>",
                    page_text(connection, kTextAdd), page_text(connection, kTextEdit));
    write_text(connection, "<hr>");
}

// After three entries the empty pair is book_name4 and book_mail_address4. It has no delete box,
// since there is nothing stored to delete.
void write_plain_new_entry(Connection& connection, int number) {
    write_formatted(connection, "\r\n%s\r\n%-18s: <input type=text name=\"book_name%d\" size=%d maxlength=%d>\r\n",
                    page_text(connection, kTextAdd), page_text(connection, kTextName), number, kFieldSize,
                    kNameLength);
    write_formatted(connection, "%-18s: <input type=text name=\"book_mail_address%d\" size=%d maxlength=%d>\r\n</pre>",
                    page_text(connection, kTextMailAddress), number, kFieldSize, kAddressLength);
}

void write_form_end(Connection& connection, std::string_view book) {
    char spacer[64];
    link_spacer(connection.browser_flags, kButtonSpacing, spacer, sizeof spacer);
    if (runs_scripts(connection)) {
        // A select list posts only what is selected, so the whole book travels in the message
        // field, which stays empty until iplus fills it on submit. The base field keeps the book
        // as the page was built, and ireset restores the list from it.
        write_text(connection, "<input type=hidden name=\"base\" value=\"");
        write_long_attribute_text(connection, book);
        write_text(connection, "\">");
        write_text(connection, "<input type=hidden name=\"message\">");
        write_formatted(connection, "<input type=\"submit\" value=\"%s\">%s<input type=\"reset\" value=\"%s\"><br>",
                        page_text(connection, kTextUpdate), spacer, page_text(connection, kTextRedo));
        write_formatted(connection, "<font size=2>%s</font><hr></pre></form>", page_text(connection, kTextUpdateNote));
    } else {
        write_formatted(connection, "<input type=\"submit\" value=\"%s\">%s<input type=\"reset\" value=\"%s\"></pre></form>\r\n",
                        page_text(connection, kTextUpdate), spacer, page_text(connection, kTextRedo));
        write_formatted(connection, "<font size=2>%s<br>%s<br>%s<br></font><hr>",
                        page_text(connection, kTextPlainAddNote), page_text(connection, kTextPlainChangeNote),
                        page_text(connection, kTextPlainDeleteNote));
    }
}

// Ends the document, so it has to be the last thing written. The link back to a message appears
// only when the request named one.
void write_footer(Connection& connection, const char* back) {
    if (back[0] != '\0') {
        write_text(connection, "<center><pre>");
        write_back_links(connection, back, kTextMailList);
        write_text(connection, "</pre></center>");
    } else {
        write_text(connection, "<pre>");
        write_text(connection, "<center>");
        write_mail_list_link(connection);
        write_text(connection, "</pre>");
        write_text(connection, "</center>");
    }
    write_text(connection, "</body>");
    write_text(connection, "</html>");
}

// Adds the sender of the request (when there is one and the book does not
// hold it yet) to the stored book and saves it. False when the book could
// not be stored: the record keeps the old book then.
bool store_added_sender(Connection& connection, const char* added) {
    // Held through the copy, the change and the save, so that no other holder of the lock can
    // alter the book in between and lose its change.
    GlobalLockGuard guard(global_lock());
    UserRecord& user = *connection.user;
    std::string book(without_trailing_line_breaks(user.address_book));
    // True here means that nothing failed, not that the book changed: without a sender, without an
    // address in it or with an address already present there is nothing to save.
    if (added[0] == '\0' || !add_sender(book, added)) {
        return true;
    }
    // save_user is given the record, so the new book must be in place before the call; the old
    // text is kept aside until the save has succeeded.
    std::string before = std::exchange(user.address_book, book);
    if (!save_user(configuration(), user)) {
        user.address_book = std::move(before);
        return false;
    }
    return true;
}

// The rows of the select list, counted in the book as it is stored (before
// a sender is added to it).
int stored_list_rows(const Connection& connection) {
    // Where the rows follow the book, 12 stored entries give 12 rows even if the added sender
    // becomes the 13th.
    GlobalLockGuard guard(global_lock());
    const UserRecord& user = *connection.user;
    return book_list_rows(connection.browser_flags, user.address_book,
                          effective_option(configuration().settings, user, UserOption::row_count));
}

// The list rows of the stored book, then the sender of the request added
// to it. False, with the error page written, when the book could not be
// stored.
bool count_rows_and_add_sender(Connection& connection, int& list_rows) {
    // Must come first: after the addition the count would include the new entry.
    list_rows = stored_list_rows(connection);
    if (store_added_sender(connection, slot_text(connection, form_slot::added_address))) {
        return true;
    }
    write_storage_failure_page(connection);
    return false;
}

// The lock is held for the copy alone, not while the page is written to the browser.
std::string take_working_copy(const Connection& connection) {
    GlobalLockGuard guard(global_lock());
    return std::string(without_trailing_line_breaks(connection.user->address_book));
}

// Everything after the page head.
void write_book_page_body(Connection& connection, int list_rows) {
    const char* added = slot_text(connection, form_slot::added_address);
    const char* back = slot_text(connection, form_slot::back_number);
    // Taken after the sender was added, so the form already shows the new entry.
    std::string book = take_working_copy(connection);
    write_heading(connection, added, back);
    write_form_tag(connection);
    if (runs_scripts(connection)) {
        write_address_book_script(connection);
        // The "<pre>" goes before the list: current browsers keep a "<pre>"
        // inside a select list, and the list then shows no entry at all.
        write_text(connection, "<pre>");
        write_formatted(connection, "<center><select name=\"list\" size=%d>", list_rows);
        // The placeholder holds no "<". By that the script tells an empty list from a list with
        // one real entry, and holds_entry recognises a post without entries.
        if (book.empty()) {
            write_text(connection, "<option>");
            write_text(connection, kEmptyBookPlaceholder);
        }
    } else {
        write_text(connection, "<pre>");
        write_text(connection, "<pre>");
    }
    // (Each entry used to be followed by a pause of a millisecond; it only
    // delayed the page.)
    int entries = write_entries(connection, book);
    if (runs_scripts(connection)) {
        write_script_controls(connection);
    } else {
        write_plain_new_entry(connection, entries + 1);
    }
    write_form_end(connection, book);
    write_footer(connection, back);
}

}  // namespace

void write_address_book_page(Connection& connection) {
    int list_rows = 0;
    // Runs ahead of the response header, since on failure the error page has already been written
    // as the whole answer.
    if (!count_rows_and_add_sender(connection, list_rows)) {
        return;
    }
    send_response_header(connection, kStatusPage);
    write_page_head(connection, book_title(connection));
    write_book_page_body(connection, list_rows);
}

void take_posted_address_book(Connection& connection) {
    const char* error = slot_text(connection, form_slot::book_error);
    // A filled error slot means that the posted book is not taken and the form is shown again from
    // the record. A sender named by the request is still added on this path.
    if (error[0] != '\0') {
        int list_rows = 0;
        if (!count_rows_and_add_sender(connection, list_rows)) {
            return;
        }
        const char* heading = page_text(connection, kTextInputError);
        send_response_header(connection, kStatusPage);
        write_page_head(connection, heading);
        send_frame_start(connection, kFrameBody);
        write_formatted(connection, "<center><font size=+1>%s</font><br><br>", heading);
        // Escaped, so that markup characters in the error text show as text.
        write_text(connection, error, kWriteEscape);
        write_text(connection, "<hr></center>");
        write_book_page_body(connection, list_rows);
        return;
    }
    // The posted book lies in the quote buffer, and posted_text_length, not a closing zero, sets
    // its end.
    std::string_view posted = without_trailing_line_breaks(
        std::string_view(connection.quote, static_cast<std::size_t>(connection.posted_text_length)));
    // Declared outside the block so that the failure page is written after the lock has been
    // released.
    bool saved;
    {
        GlobalLockGuard guard(global_lock());
        UserRecord& user = *connection.user;
        // The move leaves the record's string with unspecified content, so both branches below
        // have to set it.
        std::string before = std::move(user.address_book);
        // Text without "<" empties the book. Deleting the last entry in the script form works this
        // way: idelete leaves the placeholder as the only option, iplus copies it into the message
        // field, and holds_entry turns it down.
        if (holds_entry(posted)) {
            user.address_book.assign(posted);
        } else {
            user.address_book.clear();
        }
        saved = save_user(configuration(), user);
        if (!saved) {
            user.address_book = std::move(before);  // the file keeps the old book: so does the record
        }
    }
    if (!saved) {
        write_storage_failure_page(connection);
        return;
    }
    // Shows the record as just saved, by the same path as a GET.
    write_address_book_page(connection);
}

}  // namespace qavo

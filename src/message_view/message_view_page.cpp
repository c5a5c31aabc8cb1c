/*
 * Writes the HTML around a mail body: the head before the first body line, the foot after the
 * last, and the navigation line that both contain. The functions share no state of their own; they
 * read the session's connection, user record and options and append to the connection's output, so
 * the order of the calls is the order of the page. The body is written between write_message_head
 * and write_message_foot, and whether it sits inside "<pre>" depends on the folding option, which
 * both work out anew. Text from the mail goes through one helper that also settles it before
 * markup follows.
 */
#include "message_view/message_view_page.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/url_encoding.h"
#include "platform/global_lock.h"
#include "text/japanese_text.h"
#include "config/effective_option.h"
#include "config/user_record.h"
#include "mime/mail_address.h"
#include "mime/mail_date.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "mail/mail_list_cache.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/write_form.h"
#include "pop3/pop3_session.h"

namespace qavo {

namespace {

// The kText constants are the numbers page_text looks the page's own wording up by.
constexpr int kTextFrom = 15;
constexpr int kTextSubject = 17;
constexpr int kTextDate = 21;
constexpr int kTextBackAfterDelete = 92;
constexpr int kTextAddSender = 93;
constexpr int kTextLaterPart = 134;
constexpr int kTextMailList = 152;
constexpr int kTextSaveText = 154;
// Room for a URL-encoded text, terminator included; it is much larger than the texts because
// encoding can turn one byte into three.
constexpr std::size_t kEncodedRoom = 4096;

// A text from the mail, written as text and ended as mail text.
void write_mail_text(Connection& connection, std::string_view text, unsigned flags = kWriteEscape) {
    write_text(connection, text, flags);
    end_mail_text(connection);
}

// "LABEL: " and the value from the mail.
void write_labelled(Connection& connection, int label, std::string_view value, unsigned flags,
                    std::string_view line_end) {
    // The value is settled as mail text before line_end is written, so the line end belongs to the
    // page and not to the mail.
    write_formatted(connection, "%s: ", page_text(connection, label));
    write_mail_text(connection, value, flags);
    write_text(connection, line_end);
}

// The From text in Shift_JIS.
void from_in_shift_jis(const Connection& connection, char (&from)[HeaderFields::kTextCapacity]) {
    // The extra byte copies the terminator as well. The conversion then works on this copy, so the
    // connection keeps the From text as received for the labelled line of the head.
    std::memcpy(from, connection.from.c_str(), connection.from.size() + 1);
    convert_to_shift_jis(from, connection.from.size(), kShiftJisKind);  // already decided
}

// The sender's address occurs in the user's address book.
bool sender_is_known(const Connection& connection, const char* from) {
    char address[HeaderFields::kTextCapacity];
    extract_address(address, sizeof address, from);
    // The lock covers both the empty test and the search and is released on return, before the
    // caller writes to the connection. The address is extracted beforehand, as that needs only
    // local data.
    GlobalLockGuard guard(global_lock());
    const std::string& book = connection.user->address_book;
    // The empty test matters when no address was found: searching for an empty string succeeds
    // even in an empty book. With it, an empty book makes every sender unknown.
    return !book.empty() && book.find(address) != std::string::npos;
}

// The whole From text is encoded, not just the address. For message 12 the link starts
// "/mail/book/index.html?back=0012?add=", with the link suffix after the encoded text. That text
// is passed as an argument, so its percent signs are not read as format conversions.
void write_add_sender_link(Connection& connection, const char* from) {
    char encoded[kEncodedRoom];
    url_encode(encoded, from, sizeof encoded);
    char spacer[64];
    link_spacer(connection.browser_flags, 4, spacer, sizeof spacer);
    write_text(connection, spacer);
    write_formatted(connection, "<a href=\"/mail/book/index.html?back=%04d?add=%s%s\">%s</a>",
                    static_cast<int>(connection.message_number), encoded, connection.link_suffix.c_str(),
                    page_text(connection, kTextAddSender));
}

// "<html><head><title>N. SUBJECT\r\n\r\n</title></head>".
void write_message_title(Connection& connection) {
    char number[32];
    std::snprintf(number, sizeof number, "<html><head><title>%d. ",
                  static_cast<int>(connection.message_number));
    write_text(connection, number);
    write_mail_text(connection, connection.subject.view());
    write_text(connection, "\r\n\r\n</title></head>");
}

}  // namespace

// Folding needs both the browser flag and the user's option; the other options depend on the user
// alone.
MessageViewOptions message_view_options(const Pop3Session& session) {
    MessageViewOptions options;
    options.folding = (session.connection.browser_flags & browser_flag::mozilla2) != 0 &&
                      session.option(UserOption::folding) != 0;
    options.header_flag = session.option(UserOption::header_flag) != 0;
    options.jump_flag = session.option(UserOption::jump_flag) != 0;
    options.delete_flag = session.option(UserOption::delete_flag) != 0;
    options.save_text = session.option(UserOption::save_text) != 0;
    options.delete_link = session.option(UserOption::delete_link) != 0;
    return options;
}

// The title must come first because it opens the document. The navigation line is written while
// the frame is still centred, and the subject follows once "</center>" has ended that.
void write_message_head(Pop3Session& session) {
    Connection& connection = session.connection;
    MessageViewOptions options = message_view_options(session);
    write_message_title(connection);
    send_frame_start(connection, kFrameBody | kFramePre | kFrameCenter);
    write_navigation_line(session);
    write_text(connection, "</center><font size=+1>");
    write_labelled(connection, kTextSubject, connection.subject.view(), kWriteEscape, "\r\n");
    write_text(connection, "</font>");
    FixedText<32> date = format_mail_date(connection.date.view(), session.settings.time_zone_bias);
    write_labelled(connection, kTextDate, date.view(), kWriteEscape, "\r\n");
    // The line end is empty here so that the link for adding the sender can follow on the same
    // line.
    write_labelled(connection, kTextFrom, connection.from.view(), kWriteEscape | kWriteLinks, "");
    char from[HeaderFields::kTextCapacity];
    from_in_shift_jis(connection, from);
    if (!sender_is_known(connection, from)) {
        write_add_sender_link(connection, from);
    }
    write_text(connection, "<hr>");
    // Leaves preformatted text so that the body can flow. write_message_foot opens "<pre>" again
    // under the same option, so the two tests must stay alike.
    if (options.folding) {
        write_text(connection, "</pre>");
    }
}

void write_later_part_note(Pop3Session& session) {
    Connection& connection = session.connection;
    write_text(connection, "<center>\r\n");
    // The page text itself is the format string here, so its wording may hold one conversion at
    // most, and that one must take an int.
    write_formatted(connection, page_text(connection, kTextLaterPart), static_cast<int>(connection.part_total));
    write_text(connection, "\r\n\r\n</center>");
}

void write_navigation_line(Pop3Session& session) {
    Connection& connection = session.connection;
    MessageViewOptions options = message_view_options(session);
    int number = static_cast<int>(connection.message_number);
    // Stays empty without the jump option; otherwise message 12 gives "#0012". The longest int
    // with its sign, the mark and the terminator take 13 bytes, so 16 are enough.
    char anchor[16] = "";
    if (options.jump_flag) {
        std::snprintf(anchor, sizeof anchor, "#%04d", number);
    }
    const char* suffix = connection.link_suffix.c_str();
    if (!options.delete_link) {
        // The anchor stands after the suffix because a fragment has to be the last piece of a URL.
        write_formatted(connection, "<a href=\"/mail/index.html%s%s\">%s</a><hr>", suffix, anchor,
                        page_text(connection, kTextMailList));
        return;
    }
    char encoded[kEncodedRoom];
    // The delete link carries the message's ID beside its number, as "delete=12." and the encoded
    // ID. The ID is encoded because it may hold characters that have a meaning in a URL.
    url_encode(encoded, session.user.reply_message_id.c_str(), sizeof encoded);
    write_formatted(connection,
                    "<a href=\"/mail/index.html%s%s\">%s</a>      "
                    "<a href=\"/mail/index.html?delete=%d.%s%s\">%s</a><hr>",
                    suffix, anchor, page_text(connection, kTextMailList), number, encoded, suffix,
                    page_text(connection, kTextBackAfterDelete));
}

void write_header_dump(Pop3Session& session) {
    session.headers.finish();
    write_mail_text(session.connection, session.headers.dump());
}

void write_message_foot(Pop3Session& session) {
    Connection& connection = session.connection;
    MessageViewOptions options = message_view_options(session);
    // Undoes the "</pre>" of the head, so the rest of the foot starts from preformatted text
    // whether or not the body was folded.
    if (options.folding) {
        write_text(connection, "<pre>");
    }
    write_text(connection, "<hr>");
    if (options.save_text) {
        // The number is padded to four digits, so message 12 links to "/mail/0012.txt", the
        // text-file form of the same message.
        write_formatted(connection, "<center><a href=\"/mail/%04d.txt%s\">%s</a></center><hr>",
                        static_cast<int>(connection.message_number), connection.link_suffix.c_str(),
                        page_text(connection, kTextSaveText));
    }
    write_mail_form(connection, WriteFormUse::reply);
    send_frame_start(connection, kFramePre | kFrameRule);
    write_navigation_line(session);
    write_text(connection, "</pre></center>");
    // The header lines get a "<pre>" of their own, since the one around the navigation line has
    // just been closed.
    if (options.header_flag) {
        write_text(connection, "<pre>");
        write_header_dump(session);
        write_text(connection, "</pre>");
    }
    // Comes last, after the page has been written.
    if (options.delete_flag) {
        mark_list_entry_read(session.user, 1, connection.message_number);
    }
}

}  // namespace qavo

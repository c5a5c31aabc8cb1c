/*
 * Builds the list and the single-mail view from the user's sent-mail log, and removes entries from
 * it. Both pages read the log front to back through an OpenLog; the view stops at the wanted
 * number. The view leaves the mail's headers in the connection and its text in connection.quote,
 * where the page body and the write form after it find them, so reading has to come before
 * writing. Deletion rewrites the log and then runs the list page, which reads the log afresh.
 */
#include "pages/sent_mail_pages.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/local_seconds.h"
#include "common/url_encoding.h"
#include "text/japanese_text.h"
#include "config/effective_option.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/write_form.h"
#include "smtp/sent_log_reader.h"
#include "smtp/sent_mail_log.h"

namespace qavo {

namespace {

// Catalogue indexes used here.
constexpr int kTextFrom = 15;
constexpr int kTextTo = 16;
constexpr int kTextSubject = 17;
constexpr int kTextAttachedFile = 19;
constexpr int kTextDate = 21;
constexpr int kTextDeleteMarked = 30;
constexpr int kTextResetMarks = 31;
constexpr int kTextDeleteAndBack = 92;
constexpr int kTextHasFiles = 132;
constexpr int kTextSentListOf = 150;
constexpr int kTextSentList = 151;
constexpr int kTextNoSentMail = 153;

// The log is read through a buffer of this size.
constexpr std::size_t kReadBufferBytes = 65536;

// The user's log, and a buffer to read it through.
struct OpenLog {
    SentLogPaths paths;
    // Declared before the reader that uses it: members are destroyed in reverse order, so the
    // buffer outlives the reader.
    std::unique_ptr<char[]> buffer;
    SentLogReader reader;
    bool open = false;
};

// False without a bound user or when no paths can be formed. The folder comes from a settings
// snapshot, so the live configuration is not read here.
bool log_paths(const Connection& connection, SentLogPaths& paths) {
    return connection.user != nullptr &&
           sent_log_paths(settings_snapshot().log_folder.view(), connection.user->pop3_user.view(), paths);
}

// Reports failure only through `log.open`, which stays false when the paths, the buffer or the
// open fails. The nothrow allocation turns a lack of memory into that same result instead of an
// exception.
void open_log(const Connection& connection, OpenLog& log) {
    if (!log_paths(connection, log.paths)) {
        return;
    }
    log.buffer.reset(new (std::nothrow) char[kReadBufferBytes]);
    log.open = log.buffer != nullptr && log.reader.open(log.paths, log.buffer.get(), kReadBufferBytes);
}

// A logged subject for display: stored in Shift_JIS, maybe with stretches
// in JIS form.
FixedText<300> shown_subject(const FixedText<300>& stored) {
    FixedText<300> subject = stored;
    convert_to_shift_jis(subject.data(), subject.size(), kShiftJisKind);
    // The conversion works on the raw bytes in place and may change the length (JIS escape
    // sequences disappear), so the stored length has to be taken again before view() is used.
    subject.recount();
    return subject;
}

// Text from the log, shown as text, and ended as mail text so that the
// page's own HTML after it is read as HTML.
void write_logged(Connection& connection, std::string_view text, unsigned flags = kWriteEscape) {
    write_text(connection, text, flags);
    end_mail_text(connection);
}

// The entry number ties the row together: entry 7 gives the checkbox "delete_7", the link
// "/mail/sent/0007.html" and the label "0007. ". The subject is written apart from the formatted
// pieces because it is log text and needs escaping.
void write_list_entry(Connection& connection, const SentLogHeaders& entry) {
    const char* suffix = connection.link_suffix.c_str();
    write_formatted(connection,
                    "<font size=+1><input type=checkbox name=\"delete_%d\"><a href=\"/mail/sent/%04d.html%s\">%04d. ",
                    entry.number, entry.number, suffix, entry.number);
    write_logged(connection, shown_subject(entry.subject).view());
    write_text(connection, "</a></font>\r\n");
    char line[kLineCapacity];
    // Built as one plain line and then escaped as a whole, since date and recipients come from the
    // log. Six blanks stand in for the file mark so that the columns stay in step inside the
    // <pre>. A long recipient list is cut at the line's capacity.
    std::snprintf(line, sizeof line, "  %s  %s  (%6d)  %s\r\n\r\n",
                  entry.file_count > 0 ? page_text(connection, kTextHasFiles) : "      ", entry.date.c_str(),
                  static_cast<int>(entry.size), entry.to.c_str());
    write_logged(connection, line);
}

void write_list_form(Connection& connection, OpenLog& log) {
    write_formatted(connection, "<hr></center><form method=\"post\" action=\"/mail/sent/index.html%s\"><pre>",
                    connection.link_suffix.c_str());
    SentLogHeaders entry;
    while (log.reader.next(entry)) {
        write_list_entry(connection, entry);
    }
    // Taken only where a form is written, so a page without a readable log leaves the user's list
    // time alone. The same value goes into the hidden field, which lets a later post be matched to
    // this list.
    LocalSeconds stamp = stamp_list_time(*connection.user, local_seconds_now());
    write_formatted(connection, "<input type=\"hidden\" value=\"%ld\" name=\"list_time\">", static_cast<long>(stamp));
    write_formatted(connection,
                    "<input type=\"submit\" value=\"%s\">  <input type=\"reset\" value=\"%s\"></pre></form><center>",
                    page_text(connection, kTextDeleteMarked), page_text(connection, kTextResetMarks));
}

// The links above and below a logged mail: back to the list and, where
// the user has delete links, deleting this entry. The link names the entry
// by its number and its date, so that it deletes nothing once the log has
// changed under it.
void write_view_links(Connection& connection, const SentLogHeaders& entry, const ServerSettings& settings) {
    const char* suffix = connection.link_suffix.c_str();
    write_formatted(connection, "<a href=\"/mail/sent/index.html%s\">%s</a>", suffix,
                    page_text(connection, kTextSentList));
    if (effective_option(settings, *connection.user, UserOption::delete_link) != 0) {
        // The date becomes part of a query string, so it is URL-encoded first. For message 12 the
        // link carries "delete=12." followed by the encoded date.
        char date[100];
        url_encode(date, entry.date.c_str(), sizeof date);
        write_formatted(connection, "      <a href=\"/mail/sent/index.html?delete=%d.%s%s\">%s</a>",
                        static_cast<int>(connection.message_number), date, suffix,
                        page_text(connection, kTextDeleteAndBack));
    }
    write_text(connection, "<hr>");
}

// Reads entry `number` with its text into the quote buffer; false when
// the log cannot be read. An entry that is not in the log leaves every
// value empty.
bool read_entry(Connection& connection, int number, SentLogHeaders& found) {
    OpenLog log;
    open_log(connection, log);
    if (!log.open) {
        return false;
    }
    // Clears whatever the caller passed in, so that a number missing from the log gives empty
    // headers rather than old ones.
    found = SentLogHeaders{};
    // Each entry's text replaces the one before; the wanted one stays.
    SentLogText text{connection.quote, kQuoteCapacity};
    SentLogHeaders entry;
    while (log.reader.next(entry, &text)) {
        if (entry.number == number) {
            found = entry;
            return true;
        }
    }
    // After an unsuccessful search the buffer still holds the text of the last entry read; without
    // this the view would show that mail's text under empty headers.
    connection.quote[0] = '\0';
    return true;
}

// Takes the subject from the connection, where it has already been converted for display, the text
// from connection.quote, which must be NUL-terminated, and the remaining values from the entry. Cc
// and Bcc lines appear only when they hold something.
void view_body(Connection& connection, const SentLogHeaders& entry) {
    write_text(connection, "</center><font size=+1>");
    write_formatted(connection, "%s: ", page_text(connection, kTextSubject));
    write_logged(connection, connection.subject.view());
    write_text(connection, "\r\n</font>");

    write_formatted(connection, "%s: ", page_text(connection, kTextDate));
    write_logged(connection, entry.date.view());
    write_formatted(connection, "\r\n%s: ", page_text(connection, kTextFrom));
    write_logged(connection, entry.from.view());
    write_formatted(connection, "\r\n%s: ", page_text(connection, kTextTo));
    write_logged(connection, entry.to.view());
    if (!entry.cc.empty()) {
        write_text(connection, "\r\nCc: ");
        write_logged(connection, entry.cc.view());
    }
    if (!entry.bcc.empty()) {
        write_text(connection, "\r\nBcc: ");
        write_logged(connection, entry.bcc.view());
    }
    write_text(connection, "<hr>");
    write_logged(connection, std::string_view(connection.quote, std::strlen(connection.quote)),
                 kWriteEscape | kWriteLinks);
    write_text(connection, "<hr>");

    // file_count can be larger than the number of names an entry has room for, so the loop is
    // capped at the array's size.
    int shown = entry.file_count < kSentLogFileNames ? entry.file_count : kSentLogFileNames;
    if (shown > 0) {
        for (int i = 0; i < shown; ++i) {
            write_formatted(connection, "%s: ", page_text(connection, kTextAttachedFile));
            write_logged(connection, entry.files[i].view());
            write_text(connection, "\r\n");
        }
        write_text(connection, "<hr>");
    }
}

}  // namespace

void write_sent_mail_list(Connection& connection) {
    if (connection.user == nullptr) {
        return;
    }
    char title[kLineCapacity];
    // The catalogue text itself is the format, so it must ask for nothing beyond the one display
    // name. The std::string copy supplies the terminating NUL that %s needs.
    std::snprintf(title, sizeof title, page_text(connection, kTextSentListOf),
                  std::string(display_name(connection)).c_str());
    send_response_header(connection, kStatusPage);
    write_page_head(connection, title);
    send_frame_start(connection, kFrameBody);
    write_formatted(connection, "<center><font size=+1>%s</font>", title);
    write_write_and_finish_bar(connection);

    OpenLog log;
    open_log(connection, log);
    if (log.open) {
        write_list_form(connection, log);
    } else {
        write_formatted(connection, "<hr><center>\r\n<font size=+1>%s\r\n</font>\r\n",
                        page_text(connection, kTextNoSentMail));
    }
    write_text(connection, "<pre>");
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    write_text(connection, "</pre></center></body></html>");
}

void write_sent_mail_view(Connection& connection) {
    if (connection.user == nullptr) {
        return;
    }
    int number = static_cast<int>(connection.message_number);
    SentLogHeaders entry;
    // Read before the response header is sent, so that a failure can still leave without having
    // written anything.
    if (!read_entry(connection, number, entry)) {
        return;
    }
    // The write form offers the logged mail for sending again; sent again,
    // it answers nothing (least of all the message shown last).
    connection.user->reply_message_id.clear();
    connection.user->reply_references.clear();
    // These four values feed the title, the subject line and the write form below, so they are set
    // before any output. Only the subject is converted; the addresses are copied as logged.
    connection.subject = shown_subject(entry.subject);
    connection.to = entry.to;
    connection.cc = entry.cc;
    connection.bcc = entry.bcc;
    // One copy serves both rows of links, so a settings change while the page is being written
    // cannot make them differ.
    ServerSettings settings = settings_snapshot();

    send_response_header(connection, kStatusPage);
    write_formatted(connection, "<html><head><title>%d. ", number);
    write_logged(connection, connection.subject.view());
    write_text(connection, "\r\n\r\n</title></head>");
    send_frame_start(connection, kFrameBody | kFramePre | kFrameCenter);
    write_view_links(connection, entry, settings);
    view_body(connection, entry);
    write_mail_form(connection, WriteFormUse::sent_mail);
    write_text(connection, "<pre><center><hr>");
    write_view_links(connection, entry, settings);
    write_text(connection, "</pre></center></body></html>");
}

void delete_sent_mail_then_list(Connection& connection) {
    SentLogPaths paths;
    if (log_paths(connection, paths)) {
        // The sign selects the kind of removal: -12 asks for entry 12 with the date from the link,
        // while zero or a positive number uses the ticked list.
        SentLogRemoval removal = connection.message_number < 0
                                     ? SentLogRemoval::dated(-connection.message_number,
                                                             connection.sent_delete_id.view())
                                     : SentLogRemoval::listed(connection.delete_list.view());
        // The quote buffer is lent as working room, so its former content must not be needed after
        // this call.
        rewrite_sent_log(paths, removal, connection.quote, kQuoteCapacity);
    }
    // Runs whether or not anything was removed; without a bound user it writes nothing.
    write_sent_mail_list(connection);
}

}  // namespace qavo

#include "pop3/mail_list_page.h"

#include <algorithm>
#include <cstdio>

#include "common/decimal_text.h"
#include "common/local_seconds.h"
#include "common/text.h"
#include "config/user_record.h"
#include "mime/mail_date.h"
#include "mime/mime_kind.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "mail/mail_list_cache.h"
#include "page_kit/common_page_pieces.h"
#include "pop3/header_section_fields.h"
#include "pop3/pop3_session.h"

namespace qavo {

namespace {

constexpr int kTextListTitle = 26;
constexpr int kTextNoMail = 27;
constexpr int kTextDeleteMarked = 30;
constexpr int kTextResetMarks = 31;
constexpr int kTextAttachmentMark = 132;
constexpr int kTextMarkAll = 158;

constexpr const char* kSetAllScript[] = {
    "<script language=\"JavaScript\">\r\n",
    "<!--\r\n",
    "function set_all() {\r\n",
    " var no;\r\n",
    " for(no = 0 ; no < document.checklist.elements.length ; no++) {\r\n",
    "  document.checklist.elements[no].checked = true;\r\n",
    " }\r\n",
    "}\r\n",
    "// -->",
    "</script>",
};

// Text 26 with the display name.
void write_list_title(Connection& connection, bool as_page_head) {
    char title[256];
    char name[64];
    std::string_view display = display_name(connection);
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(display.size()), display.data());
    std::snprintf(title, sizeof title, page_text(connection, kTextListTitle), name);
    if (as_page_head) {
        write_page_head(connection, title);
    } else {
        write_text(connection, title);
    }
}

// What a list row is made of, and the Content-ID, which every header
// section sets in the attachment slot; a TOP's other fields are not taken.
constexpr HeaderFieldSet kListFields = field_bit(HeaderField::subject) | field_bit(HeaderField::date) |
                                       field_bit(HeaderField::from) | field_bit(HeaderField::message_id) |
                                       field_bit(HeaderField::content_type) | field_bit(HeaderField::content_id);

void stamp_list_time(Connection& connection) { qavo::stamp_list_time(*connection.user, local_seconds_now()); }

// Everything of the last TOP reply goes, before the next TOP is sent.
void forget_message_headers(Pop3Session& session) {
    Connection& connection = session.connection;
    connection.subject.clear();
    connection.date.clear();
    connection.from.clear();
    connection.message_id.clear();
    connection.mime_kind = mime_kind::text;
    connection.header_length = 0;
    session.headers.reset(kListFields);
}

void send_top(Pop3Session& session, std::int32_t number) {
    session.send_numbered("TOP", number, " 0");
}

void request_headers(Pop3Session& session, MailListEntry& entry) {
    session.pipeline.sent_top(entry);
    session.set_progress(pop3_progress::top);
    send_top(session, entry.number);
}

MailListEntry* next_needing_headers(MailListEntry* entry) {
    while (entry != nullptr && entry->needs_headers == 0) {
        entry = entry->next;
    }
    return entry;
}

// With the last TOP the page needs, a server that pipelines gets QUIT as
// well: it answers QUIT right behind the last headers.
void quit_behind_the_last_top(Pop3Session& session) {
    if (session.pipeline.capability() == Pop3Pipeline::Capability::present) {
        session.quit_ahead();
    }
}

// Sends TOPs for the entries after the one asked for last, as many as the
// pipeline's window lets wait for their answers.
void request_more_headers(Pop3Session& session) {
    Pop3Pipeline& pipeline = session.pipeline;
    while (!pipeline.tops_full() && pipeline.last_top() != nullptr) {
        MailListEntry* next = next_needing_headers(pipeline.last_top()->next);
        if (next == nullptr) {
            quit_behind_the_last_top(session);
            return;
        }
        request_headers(session, *next);
    }
}

void write_row_at_position(Pop3Session& session, MailListEntry& entry) {
    Connection& connection = session.connection;
    write_list_row(connection, entry, connection.message_number, session.settings.time_zone_bias);
    ++connection.message_number;
}

// The rows of the entries from `first` up to `fetch` come from the cache;
// `fetch` is the next entry whose headers are asked for (none: the page is
// complete). The request goes out before the rows are written, so that the
// server prepares its answer meanwhile.
void fetch_and_write(Pop3Session& session, MailListEntry* first, MailListEntry* fetch) {
    if (fetch != nullptr) {
        forget_message_headers(session);
        session.list_cursor = fetch;
        session.hold_sends();
        if (session.pipeline.no_tops()) {
            request_headers(session, *fetch);
        }
        request_more_headers(session);
        session.release_sends();
    } else {
        session.quit();
    }
    for (MailListEntry* entry = first; entry != fetch; entry = entry->next) {
        write_row_at_position(session, *entry);
    }
    if (fetch == nullptr) {
        write_list_foot(session.connection);
    }
}

bool has_headers(const MailListEntry& entry) { return !entry.date.empty() || !entry.from.empty(); }

// The first TOPs (messages 1, 2, ...) go out with LIST: the server works
// on them while the listing is read.
void request_headers_ahead(Pop3Session& session, std::int32_t count) {
    Pop3Pipeline& pipeline = session.pipeline;
    pipeline.tops_ahead = std::min(static_cast<std::size_t>(count), pipeline.window());
    for (std::size_t n = 1; n <= pipeline.tops_ahead; ++n) {
        send_top(session, static_cast<std::int32_t>(n));
    }
    if (pipeline.tops_ahead == static_cast<std::size_t>(count)) {
        quit_behind_the_last_top(session);
    }
}

// The entries of the TOPs sent with LIST, now that the listing made them:
// the answers come in the order of the TOPs, so the listing must begin with
// messages 1, 2, ... in that order. False when it does not (the server
// counted messages it does not list, or listed them out of order).
bool take_on_headers_ahead(Pop3Session& session, MailListEntry* first) {
    Pop3Pipeline& pipeline = session.pipeline;
    if (pipeline.tops_ahead != 0) {
        session.set_progress(pop3_progress::top);
    }
    MailListEntry* entry = first;
    for (std::size_t n = 1; n <= pipeline.tops_ahead; ++n, entry = entry->next) {
        if (entry == nullptr || entry->number != static_cast<std::int32_t>(n)) {
            return false;
        }
        pipeline.sent_top(*entry);
    }
    pipeline.tops_ahead = 0;
    return true;
}

}  // namespace

void take_stat_reply(Pop3Session& session, std::string_view line) {
    Connection& connection = session.connection;
    std::size_t digit = line.find_first_of("0123456789");
    if (digit != std::string_view::npos) {
        connection.message_count = static_cast<std::int16_t>(read_decimal(line.data() + digit));
    }
    // Mail was removed elsewhere: the cached positions mean nothing now.
    std::size_t count = connection.message_count < 0 ? 0 : static_cast<std::size_t>(connection.message_count);
    if (list_cache_count(session.user) > count) {
        discard_list_cache(session.user);
    }
    if (list_cache_count(session.user) != 0) {
        session.set_progress(pop3_progress::listing_kept);
        session.send("LIST\r\n");
    } else if (connection.message_count == 0) {
        end_listing(session);
    } else {
        std::int32_t count = connection.message_count;
        connection.message_count = 0;
        request_rebuilt_listing(session, count);
    }
}

void request_rebuilt_listing(Pop3Session& session, std::int32_t count) {
    Pop3Pipeline& pipeline = session.pipeline;
    // After no deletion the messages are numbered 1 to the count of STAT.
    bool numbered_from_one = session.connection.deletions == 0 && count >= 2;
    if (numbered_from_one && pipeline.capability() == Pop3Pipeline::Capability::unknown) {
        pipeline.listing_count = count;
        pipeline.ask(session, Pop3Pipeline::Resume::rebuilt_listing);
        return;
    }
    session.set_progress(pop3_progress::listing_rebuilt);
    session.hold_sends();
    session.send("LIST\r\n");
    if (numbered_from_one && pipeline.capability() == Pop3Pipeline::Capability::present) {
        request_headers_ahead(session, count);
    }
    session.release_sends();
}

void take_listing_line(Pop3Session& session, std::string_view line) {
    Connection& connection = session.connection;
    const char* rest = nullptr;
    // The view ends where the received line ends, so it is NUL-terminated.
    std::int32_t number = static_cast<std::int32_t>(read_decimal(line.data(), &rest));
    std::int32_t size = static_cast<std::int32_t>(read_decimal(skip_blanks(rest)));
    MailListEntry* entry = find_list_entry(session.user, number);
    if (entry == nullptr) {
        if (append_list_entry(session.user, number, size) != nullptr) {
            ++connection.message_count;
        }
    } else if (entry->size != size) {
        entry->size = size;
        entry->needs_headers = 1;
        session.set_progress(pop3_progress::listing_rebuilt);
    }
}

void end_listing(Pop3Session& session) {
    Connection& connection = session.connection;
    session.begin_page(kStatusPage);
    if (connection.message_count == 0) {
        session.quit();
        stamp_list_time(connection);
        write_empty_list_page(connection);
        return;
    }
    write_list_head(connection);
    connection.message_number = 1;
    MailListCache* cache = session.user.list_cache.get();
    MailListEntry* first = cache != nullptr ? cache->first : nullptr;
    if (!take_on_headers_ahead(session, first)) {
        session.quit();
        return;
    }
    // A rebuilt listing fetches the first entry again; a kept one writes
    // rows from the cache up to the first entry that has no headers yet.
    MailListEntry* fetch = first;
    if (session.progress() == pop3_progress::listing_kept) {
        while (fetch != nullptr && has_headers(*fetch)) {
            fetch = fetch->next;
        }
    }
    // A second TOP could go out early: ask whether the server pipelines.
    if (fetch != nullptr && next_needing_headers(fetch->next) != nullptr &&
        session.pipeline.capability() == Pop3Pipeline::Capability::unknown) {
        session.pipeline.listing_first = first;
        session.pipeline.listing_fetch = fetch;
        session.pipeline.ask(session, Pop3Pipeline::Resume::listing);
        return;
    }
    fetch_and_write(session, first, fetch);
}

void continue_listing(Pop3Session& session) {
    fetch_and_write(session, session.pipeline.listing_first, session.pipeline.listing_fetch);
}

void take_top_header_line(Pop3Session& session, std::string_view line) {
    if (!line.empty() || session.connection.line_is_rest) {
        collect_header_line(session.headers, session.connection, line);
    }
}

void end_top_reply(Pop3Session& session) {
    Connection& connection = session.connection;
    MailListEntry* entry = session.list_cursor;
    if (entry == nullptr) {
        session.quit();
        return;
    }
    HeaderParseResult parsed = parse_headers(connection, session.headers, false);
    entry->subject = connection.subject.view();
    entry->date = connection.date.view();
    entry->from = connection.from.view();
    set_entry_message_id(*entry, connection.message_id.view());
    entry->mime_kind = content_type_kind(parsed.content_type, connection.mime_kind);
    // Only an answer clears the flag: an entry whose TOP went out ahead but
    // was never answered (a refusal before it, a server gone) is asked for
    // again on the next visit.
    entry->needs_headers = 0;
    session.list_cursor = nullptr;
    // The answers come in the order of the TOPs: the next one is for the
    // oldest TOP still waiting, or for the next entry asked for now.
    session.pipeline.answered_top();
    MailListEntry* next = session.pipeline.oldest_top();
    if (next == nullptr) {
        next = session.pipeline.last_top() != nullptr ? next_needing_headers(session.pipeline.last_top()->next)
                                                      : nullptr;
    }
    fetch_and_write(session, entry, next);
}

void write_list_head(Connection& connection) {
    stamp_list_time(connection);
    write_list_title(connection, true);
    send_frame_start(connection, kFrameBody | kFramePre);
    write_text(connection, "<center><font size=+1>");
    write_list_title(connection, false);
    write_text(connection, "</font>");
    write_write_and_finish_bar(connection);
    for (const char* line : kSetAllScript) {
        write_text(connection, line);
    }
    write_formatted(connection, "<hr></center><form name=\"checklist\" method=\"post\" action=\"/mail/index.html%s\">",
                    connection.link_suffix.c_str());
    write_text(connection, "<pre>");
}

void write_list_row(Connection& connection, MailListEntry& entry, int position, int time_zone_bias) {
    // <a name="0007"><font size=+1><input type=checkbox name="delete_7" CHECKED><a href="/mail/0007.html...">0007.
    FixedText<kLineCapacity> head("<a name=\"");
    append_decimal(head, position, 4, '0');
    head += "\"><font size=+1><input type=checkbox name=\"delete_";
    append_decimal(head, position);
    head += entry_read_mark(entry) == 1 ? "\" CHECKED><a href=\"/mail/" : "\" ><a href=\"/mail/";
    append_decimal(head, position, 4, '0');
    head += ".html";
    head += connection.link_suffix.view();
    head += "\">";
    append_decimal(head, position, 4, '0');
    head += ". ";
    write_text(connection, head.view());
    write_text(connection, entry.subject.view(), kWriteEscape);
    end_mail_text(connection);
    write_text(connection, "</a></font>\r\n");

    FixedText<32> date = format_mail_date(entry.date.view(), time_zone_bias);
    const char* mark = kind_has_attachments(entry.mime_kind) ? page_text(connection, kTextAttachmentMark) : "      ";
    // "  MARK  YYYY/MM/DD hh:mm:ss  (  size)  From"
    FixedText<kLineCapacity> detail("  ");
    detail += mark;
    detail += "  ";
    detail += date.view();
    detail += "  (";
    append_decimal(detail, static_cast<int>(entry.size), 6);
    detail += ")  ";
    detail += entry.from.view();
    write_text(connection, detail.view(), kWriteEscape);
    end_mail_text(connection);
    write_text(connection, "\r\n\r\n", kWriteEscape);

    set_entry_number(*connection.user, entry, position);
}

void write_list_foot(Connection& connection) {
    write_formatted(connection, "<input type=\"hidden\" value=\"%ld\" name=\"list_time\">",
                    static_cast<long>(connection.user->list_time.load()));
    write_formatted(connection,
                    "<input type=\"submit\" value=\"%s\">  <input type=\"reset\" value=\"%s\">  "
                    "<input type=\"button\" value=\"%s\" onClick=\"set_all()\"></pre></form>",
                    page_text(connection, kTextDeleteMarked), page_text(connection, kTextResetMarks),
                    page_text(connection, kTextMarkAll));
    write_text(connection, "<center>");
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    write_text(connection, "</center>");
}

void write_empty_list_page(Connection& connection) {
    write_list_title(connection, true);
    send_frame_start(connection, kFrameBody | kFramePre | kFrameCenter);
    write_formatted(connection, "<font size=+1>%s</font>", page_text(connection, kTextNoMail));
    write_write_and_finish_bar(connection);
    write_settings_bar(connection);
    write_text(connection, "</center>");
}

}  // namespace qavo

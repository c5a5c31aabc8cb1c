// The mail list page: one row per message waiting on the POP3 server, in
// the server's order, inside a form whose check boxes select messages for
// deletion. It is written during the POP3 session from the LIST reply and
// the replies to "TOP n 0", with the user's list cache deciding which
// messages need their headers fetched: on a visit with no new or changed
// mail the whole page comes from the cache after STAT and LIST.
#pragma once

#include <cstdint>
#include <string_view>

namespace qavo {

class Pop3Session;
struct Connection;
struct MailListEntry;

// The reply lines below are views into the received line, so each ends
// where a NUL follows.

// The STAT reply of a list request: the message count, then LIST (or, for
// an empty mailbox and cache, the empty-list page at once). A cache that
// holds more entries than the mailbox has messages is discarded first.
void take_stat_reply(Pop3Session& session, std::string_view line);
// LIST for a listing made anew of `count` messages (the cache is empty).
// With two messages or more it first asks whether the server pipelines (it
// comes back here after the answer to CAPA); a server that does gets the
// first TOPs together with LIST.
void request_rebuilt_listing(Pop3Session& session, std::int32_t count);

// One line of the LIST reply ("number size").
void take_listing_line(Pop3Session& session, std::string_view line);
// The end of the LIST reply: the page begins.
void end_listing(Pop3Session& session);
// After the answer to CAPA that end_listing asked for: the first TOPs go out.
void continue_listing(Pop3Session& session);

// One header line of a TOP reply, and its end (the row is written; the
// next message that needs its headers is asked for, or the page ends).
void take_top_header_line(Pop3Session& session, std::string_view line);
void end_top_reply(Pop3Session& session);

// The pieces of the page, for a connection bound to a user.
void write_list_head(Connection& connection);
// The row of `entry` at `position`; the entry takes the position as its
// number. `time_zone_bias` turns the Date into the server's local time.
void write_list_row(Connection& connection, MailListEntry& entry, int position, int time_zone_bias);
void write_list_foot(Connection& connection);
void write_empty_list_page(Connection& connection);

}  // namespace qavo

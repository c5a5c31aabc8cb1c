// The table of RETR handlers: what the POP3 session hands the reply to RETR
// to (and the replies to the TOP probes of a split-message search, which
// come while the progress code is 7). The message view lends these entries.
// POP3 dot-stuffing is undone by the session before a line is handed on, so
// the terminating "." comes as reply_end and never as a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

class Pop3Session;

struct RetrHandlers {
    // A line while the reading-headers flag is set; the status line ("+OK")
    // is not passed on. The empty line that ends the header section is.
    void (*header_line)(Pop3Session& session, std::string_view line) = nullptr;
    // A line while the reading-headers flag is clear. A line longer than
    // the received line comes in pieces (connection.line_goes_on and
    // line_is_rest say which); a piece that continues a line is never
    // unstuffed nor taken for the terminating ".".
    void (*body_line)(Pop3Session& session, std::string_view line) = nullptr;
    // How many bytes at the end of a full piece of a body line go with the
    // next piece instead (a character or an escape the body's decoding
    // must not see cut).
    std::size_t (*held_for_next_piece)(const Pop3Session& session, std::string_view piece) = nullptr;
    // The terminating "." of the reply, whichever section it ends.
    void (*reply_end)(Pop3Session& session) = nullptr;
    // True while a split-message search is under way: a "-ERR" then means
    // that a part is missing.
    bool (*split_search_under_way)(const Pop3Session& session) = nullptr;
    // The end of the error page for a missing part, after "</font><hr>":
    // the navigation line and "</center>", the collected headers when they
    // are shown, and the close of an open part file.
    void (*write_missing_part_tail)(Pop3Session& session) = nullptr;
};

// The entries lent by the message view; all empty until it lends them.
// Without them a RETR reply is read to its end and dropped.
RetrHandlers& retr_handlers();

}  // namespace qavo

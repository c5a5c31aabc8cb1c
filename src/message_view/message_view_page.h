// The message view page ("/mail/NNNN.html"): the head with the message's
// Subject, Date and sender (and a link that adds the sender to the address
// book), the body written by the message view as it arrives, and the foot
// with the link that saves the text as a file, the reply form, the
// navigation line and, when the user wants them, all header lines.
//
// Texts from the mail are written so that they stay text: escaped, and
// each ended as mail text, so that a cut double-byte character or an open
// JIS stretch never runs into the page's own HTML.
#pragma once

#include <cstddef>

namespace qavo {

class Pop3Session;

// The user's options that shape the page, as they are in effect.
struct MessageViewOptions {
    bool folding = false;      // flowing text with "<br>" (browsers of version 2 or later)
    bool header_flag = false;  // all header lines at the foot
    bool jump_flag = false;    // the list link returns to the message's row
    bool delete_flag = false;  // read mail is marked in the list
    bool save_text = false;    // the link that saves the text as a file
    bool delete_link = false;  // the link that deletes the message and returns
};
MessageViewOptions message_view_options(const Pop3Session& session);

// The head of the page, after the message's header section was parsed.
void write_message_head(Pop3Session& session);

// The note on a part 2 or later of a split message opened on its own.
void write_later_part_note(Pop3Session& session);

// The links back to the mail list (and the one that deletes the message).
void write_navigation_line(Pop3Session& session);

// The foot of the page after the last body line.
void write_message_foot(Pop3Session& session);

// The header dump in escaping mode.
void write_header_dump(Pop3Session& session);

}  // namespace qavo

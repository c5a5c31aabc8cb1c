// The message saved as a text file ("/mail/NNNN.txt"): a download that
// holds the Subject, Date and From lines, an empty line and the message's
// text, all in Shift_JIS; no page frame, no links, no reply form. The
// header lines of the message follow when the user shows them (the POP3
// session adds them when it ends).
#pragma once

namespace qavo {

class Pop3Session;

// The download's status line and headers and its first lines, after the
// message's header section was parsed.
void write_text_file_head(Pop3Session& session);

}  // namespace qavo

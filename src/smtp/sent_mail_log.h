// The sent-mail log: one text file per user in the log folder, with one
// entry per mail the SMTP server accepted. An entry:
//
//   Date: 2024/05/06 07:08:09        (local time of sending)
//   Subject: ...                     (the header lines before encoding)
//   From: ... / To: ... / Cc: ... / Bcc: ...   (Cc and Bcc only when posted)
//   X-Files: name                    (one per attached file)
//                                    (empty line)
//   the text, line by line           (a line "." stored as "..")
//   .
//
// Entries are numbered from 1 in file order. An append writes its header
// lines with CR LF, a rewrite every line with LF alone; readers drop CRs.
// Files are created 0600. A rewrite writes the new log beside the old one
// and renames it into place, keeping the previous log as the backup.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/calendar_time.h"
#include "common/fixed_text.h"
#include "config/sent_log_paths.h"
#include "mime/outgoing_mail.h"

namespace qavo {

// Longest line the log holds (longer text lines are stored in pieces) and
// reads.
inline constexpr std::size_t kSentLogLineBytes = 4096;
// The buffer the rewrite reads through (the connection's quote buffer).
inline constexpr std::size_t kSentLogBufferBytes = 128000;

// "2024/05/06 07:08:09": the Date value of an entry.
using SentLogDate = FixedText<24>;
SentLogDate sent_log_date(const CalendarTime& local);

struct SentLogEntry {
    CalendarTime sent_at;
    // Lines as build_header_lines makes them (ending in CR LF); Cc and Bcc
    // empty when the mail had none.
    std::string_view subject_line, from_line, to_line, cc_line, bcc_line;
    std::span<const MailAttachment> attachments;  // only the names are logged
    std::string_view text;                         // Shift_JIS, lines ending in CR LF or LF
};

// The entry of a composed mail (the text as sent, converted to Shift_JIS).
SentLogEntry sent_log_entry(const OutgoingMail& mail, const MailHeaderLines& lines);

// Appends the entry (the log is created when missing) and returns its Date
// value. Then applies the size limit: when the log's size before the append
// plus the text's length is more than limit_kbytes kilobytes, the oldest
// entry is removed (one per append, so a log far above the limit shrinks by
// one entry per mail; a limit of 0 empties the log after every mail). The
// trimming rewrites through `buffer` (at least 2 bytes), which may be the
// very buffer that holds the entry's text: the entry is written before the
// buffer is used. The append is all or nothing (append_record): a failed
// write takes the partial entry back off the log, and the start of an entry
// that a killed server left is cut off before the next one is written.
SentLogDate append_sent_mail(const SentLogPaths& paths, const SentLogEntry& entry, int limit_kbytes,
                             char* buffer, std::size_t buffer_size);

// Which entries a rewrite removes.
struct SentLogRemoval {
    // The entries whose numbers a delete list names ("1,3,": ascending).
    static SentLogRemoval listed(std::string_view delete_list);
    // Entry `number`, only while its Date value still begins with `date`
    // (the link that asks for it was made from an older view of the log).
    // An empty date matches no entry.
    static SentLogRemoval dated(int number, std::string_view date);

    bool by_date = false;
    std::string text;  // the delete list, or the date
    int number = 0;
};

// Writes the log anew without the removed entries, through `buffer` (at
// least 2 bytes). The previous log becomes the backup; when no entry is
// left, no log remains. Returns false, and leaves the log as it was, when
// the log cannot be read or the new one cannot be written whole.
bool rewrite_sent_log(const SentLogPaths& paths, const SentLogRemoval& removal, char* buffer,
                      std::size_t buffer_size);

}  // namespace qavo

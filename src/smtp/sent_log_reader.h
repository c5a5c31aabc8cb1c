// Reads a sent-mail log (sent_mail_log.h) entry by entry, for the sent-mail
// list and view: the header values an entry shows, the names of its
// attached files, its size, and on request its text.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/fixed_text.h"
#include "platform/file_line_reader.h"
#include "smtp/sent_mail_log.h"

namespace qavo {

// An entry names at most this many attached files (the write form offers
// no more upload fields); further "X-Files:" lines only count.
inline constexpr int kSentLogFileNames = 10;

struct SentLogHeaders {
    int number = 0;  // from 1, in file order
    // The values after "Subject: ", "Date: ", "From: ", "To: ", "Cc: ",
    // "Bcc: " (the field names in any case); empty when the entry has none.
    FixedText<300> subject, date, from, to, cc, bcc;
    int file_count = 0;  // "X-Files:" lines
    FixedText<300> files[kSentLogFileNames];
    // The entry's line lengths plus two for each line break, the empty line
    // and the closing "." included.
    long long size = 0;
};

// Where the text of one entry is collected: each text line followed by
// CR LF, a line ".." taken as ".", the line breaks at the end removed, cut
// (never inside a character) at capacity - 1 bytes and NUL-terminated.
struct SentLogText {
    char* bytes = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
    bool full = false;  // a line did not fit: the rest of the entry is left out
};

class SentLogReader {
public:
    // Opens the log, reading it through `buffer` (at least 2 bytes). False
    // when there is no log to read.
    bool open(const SentLogPaths& paths, char* buffer, std::size_t buffer_size);

    // Reads the next entry that a "." line closes (a last entry without one
    // is not reported). The text is collected into `text` when given.
    // False at the end of the log.
    bool next(SentLogHeaders& entry, SentLogText* text = nullptr);

private:
    void take_header(SentLogHeaders& entry, std::string_view line);
    FileLineReader reader_;
    int number_ = 0;
};

}  // namespace qavo

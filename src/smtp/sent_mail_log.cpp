#include "smtp/sent_mail_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/text.h"
#include "platform/file_line_reader.h"
#include "platform/files.h"

namespace qavo {
namespace {

// A user's log is written by that user's sends and by the deletions of the
// sent-mail pages, which can run at the same time in two browser windows.
// An append between a rewrite's reading and its rename would be lost, so
// appends and rewrites take turns.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Collects output and writes it in large pieces; remembers a failure.
class FileWriter {
public:
    explicit FileWriter(int fd) : fd_(fd) {}
    void line(const char* text, std::size_t length) {
        pending_.append(text, length);
        pending_ += '\n';
        if (pending_.size() >= kFlushBytes) {
            flush();
        }
    }
    bool finish() {
        flush();
        return ok_ && ::fsync(fd_) == 0;
    }

private:
    static constexpr std::size_t kFlushBytes = 65536;
    void flush() {
        ok_ = ok_ && write_all(fd_, pending_);
        pending_.clear();
    }
    int fd_;
    bool ok_ = true;
    std::string pending_;
};

// The text's lines for the log: CRs dropped, a line "." doubled, lines
// longer than the log holds cut into pieces (never inside a character);
// the text's closing line feed ends its last line and adds no empty one.
void append_text_lines(std::string& entry, std::string_view text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string_view::npos ? text.size() : end;
        line.clear();
        for (std::size_t i = start; i < stop; ++i) {
            if (text[i] != '\r') {
                line += text[i];
            }
        }
        std::size_t offset = 0;
        do {
            std::size_t n = sjis_safe_length(line.data() + offset, line.size() - offset, kSentLogLineBytes);
            std::string_view piece(line.data() + offset, n);
            entry += piece == "." ? std::string_view("..") : piece;
            entry += '\n';
            offset += n;
        } while (offset < line.size());
        start = stop + 1;
    }
}

std::string entry_text(const SentLogEntry& entry, const SentLogDate& date) {
    std::string text = "Date: ";
    text += date.view();
    text += "\r\n";
    text += entry.subject_line;
    text += entry.from_line;
    text += entry.to_line;
    text += entry.cc_line;
    text += entry.bcc_line;
    for (const MailAttachment& file : entry.attachments) {
        text += make_header_line("X-Files: ", file.file_name, "\n").view();
    }
    text += '\n';
    append_text_lines(text, entry.text);
    text += ".\n";
    return text;
}

// Writes the entry at the end of the log, all or nothing; returns the
// log's size before it (0 when the log could not be opened).
long long write_entry(const std::string& log, const std::string& text) {
    long long size = 0;
    append_record(log, text, ".", size, 0600);
    return size;
}

// The next number of a delete list ("n," items); 0 when it does not begin
// with a digit. The cursor moves behind the item's comma.
int take_listed_number(const char*& cursor) {
    if (*cursor < '0' || *cursor > '9') {
        return 0;
    }
    const char* end = cursor;
    long number = read_decimal(cursor, &end);
    cursor = end;
    while (*cursor != '\0' && *cursor != ',') {
        ++cursor;
    }
    if (*cursor == ',') {
        ++cursor;
    }
    return number > 0 && number < 0x7FFFFFFF ? static_cast<int>(number) : 0;
}

// Does the Date header line of an entry carry the removal's date?
bool date_line_matches(const char* line, const SentLogRemoval& removal) {
    return !removal.text.empty() && starts_equal_nocase(line + 6, removal.text.c_str(), removal.text.size());
}

// Puts the rewritten log in place. The old log stays as the backup: it is
// linked to the backup name first, so the log name never stands empty
// while the new log is renamed over it.
void put_in_place(const SentLogPaths& paths, bool kept) {
    std::string log = to_os_path(paths.log);
    std::string work = to_os_path(paths.work);
    std::string backup = to_os_path(paths.backup);
    ::unlink(backup.c_str());
    bool linked = ::link(log.c_str(), backup.c_str()) == 0;
    if (kept) {
        if (!linked) {
            ::rename(log.c_str(), backup.c_str());
        }
        ::rename(work.c_str(), log.c_str());
    } else if (linked) {
        ::unlink(log.c_str());
    } else {
        ::rename(log.c_str(), backup.c_str());
    }
    ::unlink(work.c_str());
    sync_folder_of(paths.log);
}

bool rewrite_locked(const SentLogPaths& paths, const SentLogRemoval& removal, char* buffer,
                    std::size_t buffer_size) {
    FileLineReader reader;
    if (!reader.open(paths.log, buffer, buffer_size)) {
        return false;
    }
    int fd = ::open(to_os_path(paths.work).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    FileWriter writer(fd);
    const char* list = removal.text.c_str();
    int entry = 1;
    bool in_header = true;
    int remove = removal.by_date ? 0 : take_listed_number(list);
    bool kept = false;
    char line[kSentLogLineBytes + 1];
    int length;
    while ((length = reader.read_line(line, kSentLogLineBytes)) >= 0) {
        if (in_header && removal.by_date && has_prefix_nocase(line, "Date: ")) {
            remove = entry == removal.number && date_line_matches(line, removal) ? entry : 0;
        }
        if (remove != entry) {
            writer.line(line, static_cast<std::size_t>(length));
            kept = true;
        }
        if (in_header) {
            in_header = length != 0;
        } else if (length == 1 && line[0] == '.') {
            if (!removal.by_date && remove == entry) {
                remove = take_listed_number(list);
            }
            ++entry;
            in_header = true;
        }
    }
    bool complete = !reader.failed();
    reader.close();
    bool written = writer.finish();
    written = ::close(fd) == 0 && written;
    if (!complete || !written) {
        ::unlink(to_os_path(paths.work).c_str());
        return false;
    }
    put_in_place(paths, kept);
    return true;
}

}  // namespace

SentLogDate sent_log_date(const CalendarTime& local) {
    char text[SentLogDate::capacity + 32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
    return SentLogDate(text);
}

SentLogEntry sent_log_entry(const OutgoingMail& mail, const MailHeaderLines& lines) {
    SentLogEntry entry;
    entry.sent_at = mail.moment.local;
    entry.subject_line = lines.subject.view();
    entry.from_line = lines.from.view();
    entry.to_line = lines.to.view();
    entry.cc_line = lines.cc.view();
    entry.bcc_line = lines.bcc.view();
    entry.attachments = mail.attachments;
    entry.text = std::string_view(mail.text != nullptr ? mail.text : "", mail.text_length);
    return entry;
}

SentLogDate append_sent_mail(const SentLogPaths& paths, const SentLogEntry& entry, int limit_kbytes,
                             char* buffer, std::size_t buffer_size) {
    SentLogDate date = sent_log_date(entry.sent_at);
    std::lock_guard<std::mutex> guard(log_mutex());
    long long estimate = write_entry(paths.log, entry_text(entry, date)) +
                         static_cast<long long>(entry.text.size());
    if (static_cast<long long>(limit_kbytes) * 1024 < estimate) {
        rewrite_locked(paths, SentLogRemoval::listed("1,"), buffer, buffer_size);
    }
    return date;
}

SentLogRemoval SentLogRemoval::listed(std::string_view delete_list) {
    SentLogRemoval removal;
    removal.text = delete_list;
    return removal;
}

SentLogRemoval SentLogRemoval::dated(int number, std::string_view date) {
    SentLogRemoval removal;
    removal.by_date = true;
    removal.number = number;
    removal.text = date;
    return removal;
}

bool rewrite_sent_log(const SentLogPaths& paths, const SentLogRemoval& removal, char* buffer,
                      std::size_t buffer_size) {
    std::lock_guard<std::mutex> guard(log_mutex());
    return rewrite_locked(paths, removal, buffer, buffer_size);
}

}  // namespace qavo

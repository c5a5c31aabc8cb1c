/*
 * Walks the sent-mail log one entry at a time. After open, each call of next reads header lines up
 * to the first empty line, then text lines up to a line that is just ".", and fills the caller's
 * entry and, if given, its text buffer. The running number and the read position live in the
 * reader, so entries come in file order only.
 */
#include "smtp/sent_log_reader.h"

#include <cstring>

#include "common/text.h"

namespace qavo {
namespace {

// "Name: " at the start of the line, in any case: the value after it.
bool header_value(std::string_view line, const char* name, std::string_view& value) {
    std::size_t n = std::strlen(name);
    // The length is tested first, since the comparison reads n bytes of a view that may be
    // shorter.
    if (line.size() < n || !starts_equal_nocase(line.data(), name, n)) {
        return false;
    }
    value = line.substr(n);
    return true;
}

void append_text_line(SentLogText& text, std::string_view line) {
    // A lone "." closes an entry, so a text line "." stands in the log as "..".
    if (line == "..") {
        line = ".";
    }
    if (text.full || text.capacity == 0) {
        return;
    }
    // Length never exceeds capacity - 1, so this cannot wrap; capacity 0 has already returned.
    std::size_t room = text.capacity - 1 - text.length;
    std::size_t n = sjis_safe_length(line.data(), line.size(), room);
    std::memcpy(text.bytes + text.length, line.data(), n);
    text.length += n;
    // With capacity 10 and no text yet, room is 9: a 7-byte line fits with its CR LF, while an
    // 8-byte line is copied whole but has no room for both, so the text counts as full.
    if (n < line.size() || room - n < 2) {
        text.full = true;  // a cut line takes no line break and no further line
    } else {
        text.bytes[text.length++] = '\r';
        text.bytes[text.length++] = '\n';
    }
    text.bytes[text.length] = '\0';
}

void trim_line_breaks(SentLogText& text) {
    // Takes off empty lines at the end too, not just the last line break.
    while (text.length > 0 && (text.bytes[text.length - 1] == '\r' || text.bytes[text.length - 1] == '\n')) {
        --text.length;
    }
    if (text.capacity > 0) {
        text.bytes[text.length] = '\0';
    }
}

}  // namespace

bool SentLogReader::open(const SentLogPaths& paths, char* buffer, std::size_t buffer_size) {
    number_ = 0;
    return reader_.open(paths.log, buffer, buffer_size);
}

// When a field occurs twice, the later value replaces the earlier one.
void SentLogReader::take_header(SentLogHeaders& entry, std::string_view line) {
    std::string_view value;
    if (header_value(line, "Subject: ", value)) {
        entry.subject.assign(value);
    } else if (header_value(line, "Date: ", value)) {
        entry.date.assign(value);
    } else if (header_value(line, "From: ", value)) {
        entry.from.assign(value);
    } else if (header_value(line, "To: ", value)) {
        entry.to.assign(value);
    } else if (header_value(line, "Cc: ", value)) {
        entry.cc.assign(value);
    } else if (header_value(line, "Bcc: ", value)) {
        entry.bcc.assign(value);
    } else if (header_value(line, "X-Files: ", value)) {
        if (entry.file_count < kSentLogFileNames) {
            entry.files[entry.file_count].assign(value);
        }
        // Counts past the array: 12 lines give 12 with only 10 names stored, so limit the index
        // when reading files.
        ++entry.file_count;
    }
}

bool SentLogReader::next(SentLogHeaders& entry, SentLogText* text) {
    entry = SentLogHeaders{};
    if (text != nullptr) {
        text->length = 0;
        text->full = false;
        if (text->capacity > 0) {
            text->bytes[0] = '\0';
        }
    }
    bool in_header = true;
    char line[kSentLogLineBytes + 1];
    int length;
    while ((length = reader_.read_line(line, kSentLogLineBytes)) >= 0) {
        std::string_view view(line, static_cast<std::size_t>(length));
        // The lines "To: a", "", "hi" and "." add 7 + 2 + 4 + 3 = 16.
        entry.size += length + 2;
        if (in_header) {
            if (length == 0) {
                in_header = false;
            } else {
                take_header(entry, view);
            }
            continue;
        }
        // Reached only after the empty line, so a "." among the header lines closes nothing.
        if (view == ".") {
            entry.number = ++number_;
            if (text != nullptr) {
                trim_line_breaks(*text);
            }
            return true;
        }
        if (text != nullptr) {
            append_text_line(*text, view);
        }
    }
    // An unclosed last entry may have left values in `entry` and `text`; its number stays 0, and
    // callers should go by the result.
    reader_.close();
    return false;
}

}  // namespace qavo

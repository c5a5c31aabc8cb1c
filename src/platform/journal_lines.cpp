/*
 * Splits a message at line feeds, prefixes the pieces and hands them to stderr as one block.
 */
#include "platform/journal_lines.h"

#include <cstdio>

namespace qavo {

std::string journal_lines(JournalPriority priority, std::string_view utf8_text) {
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = utf8_text.find('\n', start);
        std::string_view line = utf8_text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines += prefix;
        lines += line;
        lines += '\n';
        // A final line feed closes the last line without starting another: "a\n" gives one line,
        // "a\n\n" two. Empty text finds no line feed and leaves here after one prefix.
        if (end == std::string_view::npos || end + 1 == utf8_text.size()) {
            return lines;
        }
        start = end + 1;
    }
}

void write_journal_lines(JournalPriority priority, std::string_view utf8_text) {
    std::string lines = journal_lines(priority, utf8_text);
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qavo

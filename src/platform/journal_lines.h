// Lines for the journal: a program that systemd starts writes its messages
// to stderr, and journald reads a leading "<N>" as the line's priority
// (syslog levels: 3 error, 4 warning, 5 notice, 6 info). Every line of a
// message carries the prefix, because the journal keeps each line apart.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

enum class JournalPriority { error = 3, warning = 4, notice = 5, info = 6 };

// `utf8_text` with the prefix before each of its lines, each line ended by
// "\n"; an empty text gives one line holding the prefix only.
std::string journal_lines(JournalPriority priority, std::string_view utf8_text);

// Writes journal_lines(...) to stderr in one write.
void write_journal_lines(JournalPriority priority, std::string_view utf8_text);

}  // namespace qavo

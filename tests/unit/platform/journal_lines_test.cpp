// Messages as the journal reads them from stderr: each line with its
// priority prefix.
#include "platform/journal_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qavo {
namespace {

// Terminal texts stay UTF-8 (narrow literals are Shift_JIS in this build).
std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

struct JournalCase {
    JournalPriority priority;
    std::string text;
    std::string lines;
};

TEST(JournalLinesTest, EveryLineCarriesThePrefix) {
    const JournalCase cases[] = {
        {JournalPriority::error, "one line", "<3>one line\n"},
        {JournalPriority::info, "serving", "<6>serving\n"},
        {JournalPriority::notice, "a\nb", "<5>a\n<5>b\n"},
        {JournalPriority::warning, "ends with a line end\n", "<4>ends with a line end\n"},
        {JournalPriority::error, "crlf\r\nsecond\r\n", "<3>crlf\n<3>second\n"},
        {JournalPriority::error, "a\n\nb", "<3>a\n<3>\n<3>b\n"},
        {JournalPriority::error, "", "<3>\n"},
        {JournalPriority::error, utf8(u8"TCP/IP ポート\nポート番号"), utf8(u8"<3>TCP/IP ポート\n<3>ポート番号\n")},
    };
    for (const JournalCase& c : cases) {
        EXPECT_EQ(journal_lines(c.priority, c.text), c.lines) << c.text;
    }
}

}  // namespace
}  // namespace qavo

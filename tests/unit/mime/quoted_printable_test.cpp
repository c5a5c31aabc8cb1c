#include "mime/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qavo {
namespace {

std::string decode(const std::string& line) {
    std::vector<char> target(line.size() + 4, 'X');
    std::size_t length = quoted_printable_decode_line(target.data(), line.data(), line.size());
    EXPECT_LE(length + 1, line.size() + 3) << "more than the documented room";
    EXPECT_EQ(target[length], '\0');
    return std::string(target.data(), length);
}

TEST(QuotedPrintable, LineDecoding) {
    struct Case { std::string line; std::string decoded; };
    const Case cases[] = {
        {"abc", "abc\r\n"},
        {"", "\r\n"},
        {"a=3Db", "a=b\r\n"},
        {"a=3db=C3=A9", "a=b\xC3\xA9\r\n"},     // hexadecimal digits in either case
        {"=1B$B0!=1B(B", "\x1B$B0!\x1B(B\r\n"},
        {"soft break=", "soft break"},           // no line end: joins the next line
        {"=", ""},
        {"=41", "A\r\n"},                         // an escape that takes the last byte
        {"a=4", "a=4\r\n"},                       // too short for an escape
        {"a=zzb", "a=zzb\r\n"},                   // not hexadecimal: copied as it is
        {"a=4g=", "a=4g"},
        {"==41", "=A\r\n"},
        {std::string("x\0", 2), "x\r\n"},         // a NUL as last byte is not copied
        {"trailing blank ", "trailing blank \r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.line), c.decoded) << c.line;
    }
}

TEST(QuotedPrintable, SoftBreakJoinsLines) {
    EXPECT_EQ(decode("first half, =") + decode("second half"), "first half, second half\r\n");
}

}  // namespace
}  // namespace qavo

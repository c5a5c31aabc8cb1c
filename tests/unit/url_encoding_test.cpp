/*
 * Checks url_encode(), which writes letters, digits and a few marks as they are and other bytes as
 * "%XX", and checks that percent_decode() reverses it.
 */
#include "common/url_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/percent_decoding.h"

namespace qavo {
namespace {

// The capacity must be from 1 to 300: the array has 300 bytes, and with 0 nothing would be written
// for strlen() to read.
std::string encoded(std::string_view text, std::size_t capacity = 300) {
    char target[300];
    std::size_t n = url_encode(target, capacity, text);
    EXPECT_EQ(n, std::strlen(target));
    return target;
}

TEST(UrlEncoding, KeepsTheBytesALinkMayCarry) {
    struct Case {
        std::string_view text;
        const char* expected;
    };
    const Case cases[] = {
        {"2024/05/06 07:08:09", "2024%2F05%2F06%2007%3A08%3A09"},
        {"taro@example.jp", "taro%40example.jp"},
        {"a-b_c.d*e", "a-b_c.d*e"},
        {"!\"#$%&'()", "%21%22%23%24%25%26%27%28%29"},
        {"+,:;<=>?[\\]^`", "%2B%2C%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60"},
        {"{|}~\x7f", "%7B%7C%7D%7E%7F"},
        {"\t\r\n", "%09%0D%0A"},
        {"\x83\x5C", "%83%5C"},  // both bytes of a double-byte character
        {"AZaz09", "AZaz09"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.text), c.expected) << c.text;
    }
}

TEST(UrlEncoding, StopsAtTheFirstByteThatDoesNotFit) {
    EXPECT_EQ(encoded("abc", 3), "ab");
    // Encoding ends here, although the "b" alone would still have fitted; an escape is never cut
    // in half.
    EXPECT_EQ(encoded("a/b", 4), "a");  // "%2F" needs three bytes and the NUL
    EXPECT_EQ(encoded("a/b", 5), "a%2F");
    EXPECT_EQ(encoded("a/b", 1), "");
    // With no room even for the NUL, nothing at all is written.
    char untouched[1] = {'x'};
    EXPECT_EQ(url_encode(untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched[0], 'x');
}

TEST(UrlEncoding, DecodingGivesTheTextBack) {
    const std::string text = "2024/12/31 23:59:59 \x82\xa0?x=1&y";
    char decoded[300];
    percent_decode(decoded, encoded(text).c_str(), 299);
    EXPECT_EQ(decoded, text);
}

}  // namespace
}  // namespace qavo

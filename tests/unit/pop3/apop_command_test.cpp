// The APOP login command.
#include "pop3/apop_command.h"

#include <gtest/gtest.h>

#include "common/md5.h"

namespace qavo {
namespace {

TEST(ApopCommand, TimestampOfTheGreeting) {
    struct Case {
        const char* greeting;
        const char* timestamp;
    };
    const Case cases[] = {
        {"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "<1896.697170952@dbc.mtview.ca.us>"},
        {"+OK ready <1.2@host> and more", "<1.2@host> and more"},  // the rest of the line stays
        {"+OK ready", ""},
        {"+O<", ""},          // the search starts at the fourth byte
        {"+OK<x>", "<x>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apop_timestamp(c.greeting), c.timestamp) << c.greeting;
    }
}

TEST(ApopCommand, DigestOfTimestampAndPassword) {
    // The example of RFC 1939.
    EXPECT_EQ(apop_command("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "mrose", "tanstaaf").view(),
              "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n");
    // Without a timestamp the digest covers the password alone.
    char hex[33];
    md5_hex(md5("secret"), hex);
    EXPECT_EQ(apop_command("+OK ready", "taro", "secret").view(), std::string("APOP taro ") + hex + "\r\n");
}

TEST(ApopCommand, ArgumentsEndBeforeALineEnd) {
    EXPECT_EQ(command_argument("taro"), "taro");
    EXPECT_EQ(command_argument("taro\r\nDELE 1"), "taro");
    EXPECT_EQ(command_argument("a\nb"), "a");
    EXPECT_EQ(command_argument(""), "");
    EXPECT_EQ(apop_command("+OK", "taro\r\nDELE 1", "pw").view().find("DELE"), std::string_view::npos);
}

}  // namespace
}  // namespace qavo

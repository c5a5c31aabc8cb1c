/*
 * Checks the log line for a failed login: user, address and reason each stay one word on one line,
 * whatever bytes the name holds.
 */
#include "http/login_guard.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace qavo {
namespace {

constexpr ClientAddress kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order

TEST(LoginFailureLine, NamesUserAddressAndReason) {
    struct Case {
        std::string name;
        ClientAddress address;
        const char* reason;
        std::string line;
    };
    // Bytes outside 0x21 to 0x7E and the backslash are written as \x and two hexadecimal digits.
    // In the Japanese name the last byte, 7B, is a printable "{" and stays, although it is the
    // second half of a character. An address is read in memory order: 0x0A01A8C0 lies as C0 A8 01
    // 0A, which is 192.168.1.10.
    const Case cases[] = {
        {"taro", kLoopback, login_failure::password,
         "login failed: user=taro address=127.0.0.1 reason=password"},
        {"", 0x0A01A8C0, login_failure::remote_control,
         "login failed: user= address=192.168.1.10 reason=remote-control"},
        // A blank, a line end or a "\" cannot fake a second field or line.
        {"x address=10.0.0.1", kLoopback, login_failure::basic,
         "login failed: user=x\\x20address=10.0.0.1 address=127.0.0.1 reason=basic"},
        {"a\r\nlogin failed", kLoopback, login_failure::check_value,
         "login failed: user=a\\x0d\\x0alogin\\x20failed address=127.0.0.1 reason=check-value"},
        {"back\\slash", kLoopback, login_failure::blocked,
         "login failed: user=back\\x5cslash address=127.0.0.1 reason=blocked"},
        // Shift_JIS bytes of a Japanese name.
        {"\x93\xfa\x96\x7b", kLoopback, login_failure::registration,
         "login failed: user=\\x93\\xfa\\x96{ address=127.0.0.1 reason=registration"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(login_failure_line(c.name, c.address, c.reason), c.line);
    }
}

TEST(LoginFailureLine, IsOneWordPerFieldForAnyName) {
    const std::regex form("login failed: user=[\\x21-\\x7e]* address=\\d+\\.\\d+\\.\\d+\\.\\d+ reason=[a-z-]+");
    std::string every_byte;
    // Starts at 1, so NUL is not among the bytes tried.
    for (int byte = 1; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    // regex_match has to cover the whole line, so a blank or line end let through from the name
    // would fail it.
    EXPECT_TRUE(std::regex_match(login_failure_line(every_byte, kLoopback, login_failure::password), form));
}

}  // namespace
}  // namespace qavo

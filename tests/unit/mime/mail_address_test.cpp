#include "mime/mail_address.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

std::string extracted(const std::string& text, std::size_t capacity = kExtractedAddressLength + 1) {
    std::string target(capacity, 'X');
    extract_address(target.data(), capacity, text.c_str());
    return target.c_str();
}

TEST(ExtractAddress, Cases) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"taro@example.jp", "taro@example.jp"},
        {"Taro Yamada <taro@example.jp>", "taro@example.jp"},
        {"\"Yamada, Taro\" <taro@example.jp>", "taro@example.jp"},
        {"taro@example.jp (Taro Yamada)", "taro@example.jp"},
        {"taro@example.jp(Taro)", "taro@example.jp"},
        {"<taro@example.jp>", "taro@example.jp"},
        {"  \ttaro@example.jp\r\n", "taro@example.jp"},
        {"Hi!taro@example.jp", "taro@example.jp"},
        {"Taro Yamada", "Yamada"},               // no "@": the last word
        {"postmaster", "postmaster"},
        {"Taro <postmaster>", "postmaster"},
        {"", ""},
        {"Taro <>", ""},
        // Only the first "@" counts; bytes before a second address's "<" are
        // not looked at, and a comma does not end an address.
        {"a <a@example.jp>, b <b@example.jp>", "a@example.jp"},
        {"a@example.jp b@example.jp", "a@example.jp"},
        {"a@example.jp,b@example.jp", "a@example.jp,b@example.jp"},
        // "<" after the "@" is not looked at; the address runs to a terminator.
        {"a@b<c", "a@b<c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extracted(c.text), c.expected) << c.text;
    }
}

TEST(ExtractAddress, DoubleByteNamesAreSteppedOverWhole) {
    // "＠" is 81 97, "ア" 83 41, "〈" 81 71; 81 40 is the full-width blank, whose
    // trail byte is "@". None of them may be taken for "@", "<" or a blank.
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"\x81\x40\x81\x40 <taro@example.jp>", "taro@example.jp"},
        {"\x83\x41\x81\x40<taro@example.jp>", "taro@example.jp"},
        {"\x83\x40taro@example.jp", "\x83\x40taro@example.jp"},  // 83 40 is "ァ"
        {"\x8E\x52\x93\x63 \x91\xBE\x98\x59", "\x91\xBE\x98\x59"},  // a name only: its last word
        {"\x81\x3Ctaro@example.jp", "\x81\x3Ctaro@example.jp"},  // "<" as a trail byte starts nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extracted(c.text), c.expected) << c.text;
    }
}

TEST(ExtractAddress, LoneLeadByteAtTheEndIsNotReadPast) {
    std::string text = "Taro \x83";
    EXPECT_EQ(extracted(text), "\x83");
}

TEST(ExtractAddress, CutAtTheCapacityNeverSplitsACharacter) {
    EXPECT_EQ(extracted("taro@example.jp", 5), "taro");
    EXPECT_EQ(extracted("ab\x83\x41", 4), "ab");
    EXPECT_EQ(extracted("taro@example.jp", 1), "");
    std::string long_address(5000, 'a');
    long_address += "@example.jp";
    std::string big_target = extracted(long_address, 6000);
    EXPECT_EQ(big_target, std::string(kExtractedAddressLength, 'a'));
}

TEST(AddressCheck, Cases) {
    struct Case { const char* text; bool acceptable; };
    const Case cases[] = {
        {"taro@example.jp", true},
        {"Taro.Yamada-1_x@mail.example.jp", true},
        {"", true},                   // no "@"; callers test for emptiness
        {"postmaster", true},         // a local name
        {"a@b", false},               // no "." after the "@"
        {"a.b@c", false},             // the "." before the "@" does not count
        {"a@b.c#", true},             // after the "." nothing is examined
        {"a@b#.c", false},
        {"a@b.\x93\xFA", true},
        {"a#b", false},
        {"taro yamada", false},       // the blank
        {"<taro@example.jp>", false},
        {"\x83\x41@example.jp", false},  // Shift_JIS bytes
        {"@.", true},
        {"a@@b.c", true},
        {"taro@example", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_acceptable_address(c.text), c.acceptable) << c.text;
    }
}

}  // namespace
}  // namespace qavo

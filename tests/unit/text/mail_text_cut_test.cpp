#include "text/mail_text_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

// "日本語" in ISO-2022-JP, and "漢字" in Shift_JIS.
const std::string kJis = "\x1B$BF|K\\8l\x1B(B";
const std::string kKanji = "漢字";

std::string cut(const std::string& text, std::size_t limit) {
    MailTextCut c = cut_mail_text(text, limit);
    return text.substr(0, c.length) + std::string(c.close);
}

TEST(MailTextCut, EndsOnCharacterBoundaryAndInAscii) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"a" + kKanji, 4, "a\x8A\xBF"},            // the second kanji needs two more bytes
        {"a" + kKanji, 5, "a" + kKanji},
        {"a\x8A", 10, "a"},                         // lead byte without its trail byte
        {kJis, 12, kJis},
        {kJis, 11, "\x1B$BF|K\\\x1B(B"},            // room is kept for ESC ( B
        {kJis, 5, ""},                              // ESC $ B and ESC ( B leave no room for a pair
        {kJis, 8, "\x1B$BF|\x1B(B"},
        {"\x1B$BF|", 20, "\x1B$BF|\x1B(B"},         // an open stretch is closed
        {"\x1B$BF|K", 20, "\x1B$BF|\x1B(B"},        // half a pair is dropped
        {"ab\x1B$", 20, "ab"},                      // unfinished escape sequence
        {"ab\x1B", 20, "ab"},
        {"ab\x1B$BF|", 4, "ab"},                    // no room for the sequence and a pair
        {"a\x1Bxb", 10, "a\x1Bxb"},                 // an ESC that starts no sequence is a byte
        {"\x1B(I12", 10, "\x1B(I12\x1B(B"},         // JIS X 0201 katakana stretch
        {"a\x0E" "12", 10, "a\x0E" "12\x0F"},       // shift-out katakana
        {"a\x0E" "1\x0F" "b", 10, "a\x0E" "1\x0F" "b"},
        {"x\x1B$BF|\x1B(By", 10, "x\x1B$BF|\x1B(By"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(MailTextCut, EveryLimitGivesATextThatEndsInAscii) {
    // A Subject of mixed ASCII, JIS stretches and Shift_JIS.
    std::string text = "Re: " + kJis + " and " + kKanji + " " + kJis + "x";
    for (std::size_t limit = 0; limit <= text.size() + 2; ++limit) {
        MailTextCut c = cut_mail_text(text, limit);
        std::string result = cut(text, limit);
        EXPECT_LE(result.size(), limit);
        EXPECT_EQ(mail_text_end_mode(result), JisMode::ascii) << limit;
        EXPECT_EQ(result.substr(0, c.length), text.substr(0, c.length));
        // The kept bytes end where a character or an escape sequence ends.
        JisMode mode = JisMode::ascii;
        std::size_t at = 0;
        while (at < c.length) {
            at += next_mail_text_unit(text, at, mode).length;
        }
        EXPECT_EQ(at, c.length) << limit;
    }
}

// The inlined step takes the common byte itself and leaves the rest to the
// full step: for every byte, in every mode, in the middle of a text and at
// its end, both give the same unit and the same mode after it.
TEST(MailTextCut, InlinedStepAgreesWithTheFullStepForEveryByte) {
    const JisMode modes[] = {JisMode::ascii, JisMode::two_byte, JisMode::katakana, JisMode::shift_out};
    for (int byte = 0; byte < 256; ++byte) {
        for (JisMode start : modes) {
            for (std::string tail : {std::string(), std::string("$B"), std::string("A")}) {
                std::string text = std::string(1, static_cast<char>(byte)) + tail;
                JisMode inlined = start;
                JisMode full = start;
                MailTextUnit a = next_mail_text_unit(text, 0, inlined);
                MailTextUnit b = mail_text_unit_in_full(text, 0, full);
                EXPECT_EQ(a.length, b.length) << byte << " " << static_cast<int>(start) << " " << tail;
                EXPECT_EQ(a.complete, b.complete) << byte << " " << static_cast<int>(start) << " " << tail;
                EXPECT_EQ(inlined, full) << byte << " " << static_cast<int>(start) << " " << tail;
            }
        }
    }
}

// The cut and the mode as a walk unit by unit finds them: the walks cross
// runs of plain bytes in one stride, and must land where this one does.
MailTextCut cut_unit_by_unit(std::string_view text, std::size_t limit) {
    MailTextCut best;
    JisMode mode = JisMode::ascii;
    for (std::size_t at = 0; at < text.size();) {
        MailTextUnit unit = mail_text_unit_in_full(text, at, mode);
        if (!unit.complete || at + unit.length > limit) {
            break;
        }
        at += unit.length;
        std::string_view close = mail_text_close(mode);
        if (at + close.size() <= limit) {
            best = {at, close};
        }
    }
    return best;
}

JisMode mode_unit_by_unit(std::string_view text, JisMode mode) {
    for (std::size_t at = 0; at < text.size();) {
        at += mail_text_unit_in_full(text, at, mode).length;
    }
    return mode;
}

TEST(MailTextCut, PlainRunsAreCrossedWhereTheUnitWalkWouldStop) {
    const std::string pieces[] = {"ab c", "0123456789 abcdefghij", kKanji, kJis, "\x1B$BF|", "\x1B(I12", "\x0E" "1", "\x0F",
                                  "\xB1", "\x8A", "\x1B", "\x1B$", "\x1Bx", "=?x?="};
    const JisMode modes[] = {JisMode::ascii, JisMode::two_byte, JisMode::katakana, JisMode::shift_out};
    for (const std::string& first : pieces) {
        for (const std::string& second : pieces) {
            for (const std::string& third : pieces) {
                std::string text = first + "xy" + second + third;
                for (std::size_t limit = 0; limit <= text.size() + 1; ++limit) {
                    MailTextCut fast = cut_mail_text(text, limit);
                    MailTextCut reference = cut_unit_by_unit(text, limit);
                    ASSERT_EQ(fast.length, reference.length) << text << " / " << limit;
                    ASSERT_EQ(fast.close, reference.close) << text << " / " << limit;
                }
                for (JisMode start : modes) {
                    ASSERT_EQ(mail_text_end_mode(text, start), mode_unit_by_unit(text, start)) << text;
                }
            }
        }
    }
}

// The stride over 7-bit text stops at the first byte that is not such text,
// wherever it stands in or across the eight bytes looked at together.
TEST(MailTextCut, SevenBitRunsStopAtTheFirstOtherByte) {
    for (char stop : {'\x80', '\xFF', '\xA1', '\x1B', '\x0E'}) {
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text(24, 'a');
            text[at] = stop;
            text[23] = stop;
            EXPECT_EQ(seven_bit_plain_end(text, 0), at) << static_cast<int>(stop) << " " << at;
            EXPECT_EQ(seven_bit_plain_end(text, at), at);
            if (at + 1 < 23) {
                EXPECT_EQ(seven_bit_plain_end(text, at + 1), 23u);
            }
        }
    }
    EXPECT_EQ(seven_bit_plain_end(std::string(19, 'z'), 0), 19u);
    EXPECT_EQ(seven_bit_plain_end("", 0), 0u);
}

TEST(MailTextCut, CopyAndAssignIntoFixedRoom) {
    char target[9];
    EXPECT_EQ(copy_mail_text(target, sizeof target, kJis), 8u);
    EXPECT_STREQ(target, "\x1B$BF|\x1B(B");
    EXPECT_EQ(copy_mail_text(target, 0, kJis), 0u);

    FixedText<12> text;
    assign_mail_text(text, kJis);
    EXPECT_EQ(text.view(), "\x1B$BF|K\\\x1B(B");
    assign_mail_text(text, "plain");
    EXPECT_EQ(text.view(), "plain");
}

TEST(MailTextMode, FollowsEscapeSequences) {
    EXPECT_EQ(mail_text_end_mode("\x1B$B"), JisMode::two_byte);
    EXPECT_EQ(mail_text_end_mode("\x1B$@!!"), JisMode::two_byte);
    EXPECT_EQ(mail_text_end_mode("\x1B$B!!\x1B(J"), JisMode::ascii);
    EXPECT_EQ(mail_text_end_mode("\x1B(I"), JisMode::katakana);
    EXPECT_EQ(mail_text_end_mode("\x0E"), JisMode::shift_out);
    EXPECT_EQ(mail_text_end_mode("!!", JisMode::two_byte), JisMode::two_byte);
    EXPECT_EQ(mail_text_close(JisMode::two_byte), "\x1B(B");
    EXPECT_EQ(mail_text_close(JisMode::shift_out), "\x0F");
    EXPECT_EQ(mail_text_close(JisMode::ascii), "");
}

}  // namespace
}  // namespace qavo

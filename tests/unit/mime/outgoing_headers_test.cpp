/*
 * Checks the header section of an outgoing mail, from single lines up to the whole block.
 * build_header_lines turns the mail's fields into raw lines with line breaks blanked. The charset
 * is then chosen from those lines and the text, and write_header_section uses both to write the
 * encoded and folded result to a sink. Japanese literals are handled as Shift_JIS bytes, and a
 * character outside that set is written as a mark: ESC, "#", its hexadecimal code and ";". Date
 * tests pass the moment or set the time zone themselves, so they do not depend on the machine's
 * clock.
 */
#include "mime/outgoing_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "text/shift_jis_unicode.h"
#include "mime/mail_charset.h"
#include "mime/outgoing_mail.h"
#include "unit/support/scoped_time_zone.h"

namespace qavo {
namespace {

// The weekday is taken as given and not worked out from the date, so callers must pass the
// matching one, with 0 for Sunday.
CalendarTime at(int year, int month, int day, int hour, int minute, int second, int weekday) {
    CalendarTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.weekday = weekday;
    return t;
}

// Splits at CR LF only and drops the line ends, so the sizes the tests compare do not count them.
// For "a\r\nb\r\n" the result is "a" and "b", and start ends at 6, the size of the text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    // Whatever follows the last CR LF is not in the result. This check reports such a rest, but
    // the lines found so far are still returned.
    EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
    return lines;
}

TEST(HeaderLine, CarriesValueWithLineBreaksBlanked) {
    struct Case {
        std::string value;
        std::string line;
    };
    // CR and LF are each replaced by one blank, so a CR LF pair leaves two blanks and the length
    // stays the same. An empty value still gives a complete line.
    const Case cases[] = {
        {"Hello", "Subject: Hello\r\n"},
        {"", "Subject: \r\n"},
        // A crafted value cannot end the line and start a header of its own.
        {"Hi\r\nBcc: spy@example.jp", "Subject: Hi  Bcc: spy@example.jp\r\n"},
        {"a\nb\rc", "Subject: a b c\r\n"},
        // The trail byte of a double-byte character is never taken for anything.
        {"表示", "Subject: 表示\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_header_line("Subject: ", c.value).view(), c.line) << c.value;
    }
}

TEST(HeaderLine, LongValueIsCutBeforeTheLineEndNeverInsideACharacter) {
    std::string value(500, 'x');
    HeaderLine line = make_header_line("To: ", value);
    // The cut must leave room for CR LF: without it the next field would run on in this line.
    EXPECT_EQ(line.size(), HeaderLine::capacity - 1);
    EXPECT_TRUE(line.view().ends_with("x\r\n"));

    std::string japanese;
    while (japanese.size() < 500) japanese += "漢";
    line = make_header_line("To: ", japanese);  // "To: " and an odd room: one byte stays free
    EXPECT_TRUE(line.view().ends_with("漢\r\n"));
    // The 6 bytes taken off are "To: " and CR LF. The rest must be even, since each character here
    // takes two bytes; an odd count would mean half a character.
    EXPECT_EQ((line.size() - 6) % 2, 0u);
}

TEST(HeaderLines, SubjectFromToCcAndBcc) {
    OutgoingMail mail;
    mail.subject = "Plan";
    mail.sender_name = "Taro Yamada";
    mail.sender_address = "taro@example.jp";
    mail.to = "Hanako <hanako@example.jp>,jiro@example.jp";
    MailHeaderLines lines = build_header_lines(mail);
    EXPECT_EQ(lines.subject.view(), "Subject: Plan\r\n");
    EXPECT_EQ(lines.from.view(), "From: Taro Yamada <taro@example.jp>\r\n");
    EXPECT_EQ(lines.to.view(), "To: Hanako <hanako@example.jp>,jiro@example.jp\r\n");
    // An unset Cc or Bcc gives no line at all, whereas make_header_line with an empty value would
    // give a bare field name.
    EXPECT_TRUE(lines.cc.empty());
    EXPECT_TRUE(lines.bcc.empty());

    mail.cc = "saburo@example.jp";
    mail.bcc = "boss@example.jp";
    mail.sender_name = "Taro\r\nX-Evil: 1";
    lines = build_header_lines(mail);
    EXPECT_EQ(lines.cc.view(), "Cc: saburo@example.jp\r\n");
    EXPECT_EQ(lines.bcc.view(), "Bcc: boss@example.jp\r\n");
    EXPECT_EQ(lines.from.view(), "From: Taro  X-Evil: 1 <taro@example.jp>\r\n");
}

// The zone is the bias with its sign turned, and hours and minutes come from its size without the
// sign: 210 is 3 hours 30 minutes, so "-0330", and -345 is 5 hours 45 minutes, so "+0545".
TEST(DateField, ZoneSignFollowsTheBias) {
    struct Case {
        int bias;
        const char* zone;
    };
    const Case cases[] = {
        {-540, "+0900"},  // Japan: UTC = local - 9 h
        {0, "+0000"},
        {300, "-0500"},   // US Eastern standard time
        {-570, "+0930"},  // half hours
        {210, "-0330"},
        {-345, "+0545"},
        {60, "-0100"},
    };
    // The same clock time is expected in every row, because the function prints the local time it
    // gets and only adds the zone, without shifting anything.
    CalendarTime t = at(2024, 1, 2, 3, 4, 5, 2);
    for (const Case& c : cases) {
        EXPECT_EQ(date_field_line(t, c.bias).view(), std::string("Date: Tue, 2 Jan 2024 03:04:05 ") + c.zone + "\r\n")
            << c.bias;
    }
}

// The rows cover the weekdays except Tuesday, which the test before uses. The day has no leading
// zero, but hours, minutes and seconds always have two digits.
TEST(DateField, WeekdayAndMonthNamesAndUnpaddedDay) {
    struct Case {
        CalendarTime t;
        const char* line;
    };
    const Case cases[] = {
        {at(2023, 12, 31, 23, 59, 59, 0), "Date: Sun, 31 Dec 2023 23:59:59 +0900\r\n"},
        {at(2024, 2, 29, 0, 0, 0, 4), "Date: Thu, 29 Feb 2024 00:00:00 +0900\r\n"},
        {at(2024, 6, 15, 12, 30, 7, 6), "Date: Sat, 15 Jun 2024 12:30:07 +0900\r\n"},
        {at(2024, 9, 9, 9, 9, 9, 1), "Date: Mon, 9 Sep 2024 09:09:09 +0900\r\n"},
        {at(2025, 3, 5, 1, 2, 3, 3), "Date: Wed, 5 Mar 2025 01:02:03 +0900\r\n"},
        {at(2025, 10, 31, 8, 0, 0, 5), "Date: Fri, 31 Oct 2025 08:00:00 +0900\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date_field_line(c.t, -540).view(), c.line);
    }
}

TEST(MailMoment, BiasIsTheOneInForceAtThatMoment) {
    {
        // In this notation hours west of UTC are positive, as in the bias, so "JST-9" is -540
        // minutes. Each zone object lives in a block of its own, so the first is gone before the
        // second is made.
        ScopedTimeZone zone("JST-9");
        MailMoment m = mail_moment_at(1704150245);  // 2024-01-01 23:04:05 UTC
        EXPECT_EQ(m.bias_minutes, -540);
        EXPECT_EQ(m.local.day, 2);
        EXPECT_EQ(m.local.hour, 8);
        // The stamp is the local clock time counted in seconds, not the UTC moment: it is the
        // moment minus the bias, here nine hours more.
        EXPECT_EQ(m.stamp, 1704150245 + 9 * 3600);
        EXPECT_EQ(date_field_line(m.local, m.bias_minutes).view(), "Date: Tue, 2 Jan 2024 08:04:05 +0900\r\n");
    }
    {
        // A zone with summer time: the offset of July is not that of January.
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        MailMoment winter = mail_moment_at(1704150245);
        EXPECT_EQ(winter.bias_minutes, 300);
        EXPECT_EQ(date_field_line(winter.local, winter.bias_minutes).view(),
                  "Date: Mon, 1 Jan 2024 18:04:05 -0500\r\n");
        // Summer time runs from the second Sunday of March to the first Sunday of November, so in
        // July the bias is 240 and 09:46:40 UTC is 05:46:40.
        MailMoment summer = mail_moment_at(1720000000);  // 2024-07-03 09:46:40 UTC
        EXPECT_EQ(summer.bias_minutes, 240);
        EXPECT_EQ(date_field_line(summer.local, summer.bias_minutes).view(),
                  "Date: Wed, 3 Jul 2024 05:46:40 -0400\r\n");
    }
}

// The middle part is the product of the two numbers in hexadecimal: 16 * 3 = 48 is 30. In the
// large case 1718000000 * 7 = 12026000000 needs more than 32 bits, and what remains is 3436065408,
// or CCCE3280. Line breaks in the address are blanked as in the other fields.
TEST(MessageIdField, StampProductAndAddress) {
    EXPECT_EQ(message_id_field_line(16, 3, "taro@example.jp").view(), "Message-Id: <16.30.taro@example.jp>\r\n");
    // The product keeps its low 32 bits, in upper-case hexadecimal.
    EXPECT_EQ(message_id_field_line(1718000000, 7, "taro@example.jp").view(),
              "Message-Id: <1718000000.CCCE3280.taro@example.jp>\r\n");
    EXPECT_EQ(message_id_field_line(5, 0, "a\r\nb").view(), "Message-Id: <5.0.a  b>\r\n");
}

// A text fits when each of its characters can be sent in ISO-2022-JP, directly or through a
// replacement: half-width katakana are widened, and a few marks have a look-alike. Being valid
// Shift_JIS is not enough, as the vendor extension rows show.
TEST(TextCharset, WhatFitsIso2022Jp) {
    struct Case {
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"漢字かなカナ、。〜－∥", true},
        {"\xB6\xDE", true},             // half-width katakana are widened
        {"\xEA\xA4", true},             // 熙, added to JIS X 0208 in 1990
        {"\x1B#1F600;", false},         // a character mark
        {"\x1B#E9;", false},
        {"10\x1B#301C;12", true},       // WAVE DASH: JIS 0x2141 is that character
        {"\x1B#2212;\x1B#A2;\x1B#A3;\x1B#AC;\x1B#2016;", true},
        {"\x1B#2014;", false},          // EM DASH: 0x213D reads as HORIZONTAL BAR
        {"\x87\x40", false},            // ①, NEC row 13
        {"\x87\x8A", false},            // ㈱
        {"\xFB\xFC", false},            // 髙, IBM extension
        {"\xED\x40", false},            // NEC-selected IBM extension
        {"\xF0\x40", false},            // user-defined area
        {"\x88", true},                 // a lone lead byte is no character
        {"\x88\r\n", true},
        {"\x1B$B", true},               // an escape sequence, no mark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fits_iso_2022_jp(c.text), c.fits) << c.text;
    }
}

TEST(TextCharset, LookAlikesForIso2022Jp) {
    std::string text = "10\x1B#301C;12 \x1B#2212;5 \x1B#1F600; \x1B#2014; 漢";
    // The replacement works in place and returns the new length, so the string must be cut to it.
    // It can only shrink: the mark for 301C takes 7 bytes and its look-alike 2.
    text.resize(use_iso_2022_jp_look_alikes(text.data(), text.size()));
    EXPECT_EQ(text, "10～12 －5 \x1B#1F600; \x1B#2014; 漢");
    EXPECT_EQ(iso_2022_jp_look_alike(0x301C), 0x8160);
    EXPECT_EQ(iso_2022_jp_look_alike(0x2014), kNoShiftJisCode);
    // This is an ordinary hiragana character. The lookup covers just the look-alikes, so it finds
    // no code for it.
    EXPECT_EQ(iso_2022_jp_look_alike(0x3042), kNoShiftJisCode);
}

// One such character outweighs everything else: the Japanese "本文" alone would choose ISO-2022-JP,
// yet the result is UTF-8.
TEST(TextCharset, ACharacterIso2022JpCannotCarryChoosesUtf8) {
    for (const char* word : {"\x1B#1F600;", "\x87\x40", "\xFB\xFC"}) {
        // The word is tried in each of the six places, so a text left out of the check would be
        // noticed by its slot number.
        for (int slot = 0; slot < 6; ++slot) {
            std::string_view texts[6] = {"Subject", "本文", "From", "To", "Cc", "Bcc"};
            texts[slot] = word;
            EXPECT_EQ(choose_text_charset({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}),
                      TextCharset::utf_8)
                << slot;
        }
    }
    // A mark with a look-alike does not force UTF-8. This answer relies on the mark being replaced
    // before the text is encoded.
    EXPECT_EQ(choose_text_charset({"Subject: 10\x1B#301C;12", "text"}), TextCharset::iso_2022_jp);
    EXPECT_EQ(text_content_type_line(TextCharset::utf_8), "Content-Type: text/plain; charset=UTF-8\r\n");
    // UTF-8 has bytes above 127 and needs base64, while ISO-2022-JP and US-ASCII consist of 7-bit
    // bytes and can go as they are.
    EXPECT_EQ(text_transfer_encoding_line(TextCharset::utf_8), "Content-Transfer-Encoding: base64\r\n");
    EXPECT_EQ(text_transfer_encoding_line(TextCharset::iso_2022_jp), "Content-Transfer-Encoding: 7bit\r\n");
    EXPECT_EQ(text_transfer_encoding_line(TextCharset::us_ascii), "Content-Transfer-Encoding: 7bit\r\n");
}

TEST(TextCharset, OneJapaneseCharacterAnywhereChoosesIso2022Jp) {
    EXPECT_EQ(choose_text_charset({"Subject: Hi\r\n", "text\r\n", "", "To: a@b.jp\r\n"}), TextCharset::us_ascii);
    EXPECT_EQ(choose_text_charset({}), TextCharset::us_ascii);
    // The words cover a double-byte character, a single-byte half-width katakana and a longer
    // word, since the single byte has no lead byte to be recognised by.
    const char* japanese[] = {"漢", "ｶ", "メール"};
    for (int slot = 0; slot < 6; ++slot) {
        for (const char* word : japanese) {
            std::string_view texts[6] = {"Subject", "text", "From", "To", "Cc", "Bcc"};
            texts[slot] = word;
            EXPECT_EQ(choose_text_charset({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}),
                      TextCharset::iso_2022_jp)
                << slot;
        }
    }
    EXPECT_EQ(text_content_type_line(TextCharset::us_ascii), "Content-Type: text/plain; charset=US-ASCII\r\n");
    EXPECT_EQ(text_content_type_line(TextCharset::iso_2022_jp),
              "Content-Type: text/plain; charset=ISO-2022-JP\r\n");
}

// Holds a complete small ASCII mail that each test changes before it calls section(). The
// framework builds a new object for every test, so no change reaches another one. The moment and
// socket number are always set, but they show only when a test switches on the Date or Message-Id
// field.
class HeaderSection : public ::testing::Test {
protected:
    HeaderSection() {
        mail.subject = "Plan";
        mail.sender_name = "Taro";
        mail.sender_address = "taro@example.jp";
        mail.to = "hanako@example.jp";
        mail.text = text;
        mail.text_length = sizeof text - 1;
        mail.moment.local = at(2024, 1, 2, 3, 4, 5, 2);
        mail.moment.bias_minutes = -540;
        mail.moment.stamp = 16;
        mail.socket_number = 3;
    }
    // The order matters: the lines are built from the current mail, the charset is chosen from
    // them, and only then can the section be written in it. Changes to the mail after this call
    // have no effect on the returned text.
    std::string section() {
        MailHeaderLines lines = build_header_lines(mail);
        StringSink sink;
        write_header_section(mail, lines, mail_text_charset(mail, lines), sink);
        return sink.text;
    }

    char text[16] = "Hello.\r\n";
    OutgoingMail mail;
};

// Fields that are not set leave no trace, not even an empty line. The section ends with the CR LF
// of its last field, so the blank line that separates headers from body is not part of it.
TEST_F(HeaderSection, PlainMailInOrder) {
    EXPECT_EQ(section(),
              "Subject: Plan\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "X-Mailer: Qavo Version 1.52\r\n");
}

// Pins the order of all fields. Bcc is set here on purpose and must be missing from the expected
// text.
TEST_F(HeaderSection, EveryOptionalFieldInItsPlace) {
    mail.add_date_field = true;
    mail.add_message_id_field = true;
    mail.cc = "saburo@example.jp";
    mail.bcc = "boss@example.jp";
    mail.reply_message_id = "<m2@example.jp>";
    mail.reply_references = "<m1@example.jp> <m2@example.jp>";
    EXPECT_EQ(section(),
              "Date: Tue, 2 Jan 2024 03:04:05 +0900\r\n"
              "Message-Id: <16.30.taro@example.jp>\r\n"
              "Subject: Plan\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "Cc: saburo@example.jp\r\n"
              "In-Reply-To: <m2@example.jp>\r\n"
              "References: <m1@example.jp> <m2@example.jp>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "X-Mailer: Qavo Version 1.52\r\n");
}

TEST_F(HeaderSection, JapaneseSubjectAndNameAreEncodedWords) {
    mail.subject = "会議の件";
    mail.sender_name = "山田太郎";
    std::vector<std::string> lines = lines_of(section());
    ASSERT_GE(lines.size(), 4u);
    // Reference base64 of the ISO-2022-JP texts (ESC $ B ... ESC ( B).
    EXPECT_EQ(lines[0], "Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?=");
    // Only the display name is encoded; the address stays readable for mail programs. Four
    // characters make 8 bytes, and the two escape sequences add 6; these 14 bytes give 20 base64
    // characters with one "=" as padding.
    EXPECT_EQ(lines[1], "From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?= <taro@example.jp>");
    EXPECT_EQ(lines[4], "Content-Type: text/plain; charset=ISO-2022-JP");
}

TEST_F(HeaderSection, LongJapaneseSubjectIsFoldedBeforeEightyColumns) {
    std::string subject;
    // Forty times two characters are 160 bytes in Shift_JIS, far too much for one line.
    for (int i = 0; i < 40; ++i) subject += "報告";
    mail.subject = subject;
    std::string text = section();
    std::vector<std::string> lines = lines_of(text.substr(0, text.find("From: ")));
    ASSERT_GT(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Subject: =?ISO-2022-JP?B?"));
    // Each line must hold an encoded word that is closed on that same line, and every line after
    // the first must begin with a blank, or it would be read as a new field.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LT(lines[i].size(), 80u) << i;
        EXPECT_TRUE(lines[i].ends_with("?=")) << i;
        if (i > 0) {
            EXPECT_TRUE(lines[i].starts_with(" =?ISO-2022-JP?B?")) << i;
        }
    }
}

TEST_F(HeaderSection, LongAddressListFoldsAtCommas) {
    mail.to = "first.person@example.jp, second.person@example.jp, third.person@example.jp, "
              "fourth.person@example.jp";
    std::string text = section();
    std::size_t start = text.find("To: ");
    // No Cc or reply field is set, so MIME-Version directly follows the address list and marks its
    // end.
    std::string to = text.substr(start, text.find("MIME-Version") - start);
    std::vector<std::string> lines = lines_of(to);
    ASSERT_GT(lines.size(), 1u);
    std::string unfolded;
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 80u);
        unfolded += line;
    }
    // The list with its field name has 104 characters and must be folded. Joining the pieces with
    // nothing between them has to give the value back, so folding may add CR LF but neither add
    // nor lose a blank.
    EXPECT_EQ(unfolded, std::string("To: ") + std::string(mail.to));
}

// The Japanese name in Bcc is the only text here that is not ASCII, so the charset line can get
// ISO-2022-JP from nowhere else.
TEST_F(HeaderSection, BccNeverAppearsButCountsForTheCharset) {
    mail.bcc = "部長 <boss@example.jp>";
    std::string text = section();
    EXPECT_EQ(text.find("Bcc"), std::string::npos);
    EXPECT_EQ(text.find("boss@"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=ISO-2022-JP\r\n"), std::string::npos);
}

TEST_F(HeaderSection, WithAttachmentsTheMessageIsMultipartWithTheFormBoundary) {
    MailAttachment file{"temp\\taro\\taro.0", "a.txt"};
    // The span only refers to the local object, which must therefore live until section() has run.
    mail.attachments = std::span<const MailAttachment>(&file, 1);
    mail.boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    std::string text = section();
    EXPECT_NE(text.find("MIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"----WebKitFormBoundary7MA4YWxkTrZu0gW\"\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"),
              std::string::npos);
    // With attachments, the type of the text belongs to its own part of the body, so the main
    // headers must not name it.
    EXPECT_EQ(text.find("text/plain"), std::string::npos);
}

// The added texts are not removed. They stay inside the line of the field they were given in, so
// the checks look only at how each line starts.
TEST_F(HeaderSection, CraftedValuesInjectNoHeader) {
    mail.subject = "Hi\r\nBcc: spy@example.jp";
    mail.to = "hanako@example.jp\r\nX-Injected: yes";
    mail.cc = "\nCc: spy2@example.jp";
    mail.reply_message_id = "<id@x>\r\nX-Other: 1";
    for (const std::string& line : lines_of(section())) {
        EXPECT_FALSE(line.starts_with("Bcc")) << line;
        EXPECT_FALSE(line.starts_with("X-Injected")) << line;
        EXPECT_FALSE(line.starts_with("X-Other")) << line;
        EXPECT_FALSE(line.starts_with("Cc: spy2")) << line;
    }
}

}  // namespace
}  // namespace qavo

/*
 * Checks how a mail's date text is read and shown. read_mail_date splits the text into fields and
 * a zone offset, keeping the clock time as written. format_mail_date gives "year/month/day
 * hour:minute:second" in the server's time, shifted by the sender's offset and the server's bias.
 * The bias is an argument of both calls, so each row can choose its own server zone. Fields that
 * form no real date or time are expected back unshifted.
 */
#include "mime/mail_date.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

// An offset as written in a mail has the opposite sign: bias -540 is offset +540, or "+0900".
// Going from UTC to local time therefore subtracts the bias: 01:20:30 UTC minus -540 minutes is
// 10:20:30 in Japan.
constexpr int kJapan = -540;     // UTC = local + bias
constexpr int kNewYork = 300;
constexpr int kUtc = 0;

// Each row goes from the sender's zone to UTC and on to the server's zone. With -0500 and the
// Japanese bias, 10:20:30 is 15:20:30 UTC, and nine hours more give 00:20:30 on the next day.
TEST(MailDate, ShownInTheServersLocalTime) {
    struct Case {
        const char* date;
        int bias;
        const char* expected;
    };
    // The short years fix the pivot: 80 and 99 fall in the 1900s, 79 becomes 2079, and the
    // three-digit 102 counts from 1900 and gives 2002. The February rows fix the century rule:
    // 2000 has a 29 February, 2100 has none, so 28 February 2100 20:00 UTC is already 1 March in
    // Japan.
    const Case cases[] = {
        {"Tue, 5 Mar 2002 10:20:30 +0900", kJapan, "2002/03/05 10:20:30"},
        {"Tue, 5 Mar 2002 10:20:30 -0500", kJapan, "2002/03/06 00:20:30"},
        {"5 Mar 02 10:20:30 GMT", kJapan, "2002/03/05 19:20:30"},
        {"", kJapan, "2000/00/00 00:00:00"},
        {"Tue, 5 Mar 2002 10:20:30 +0900", kUtc, "2002/03/05 01:20:30"},
        {"Tue, 5 Mar 2002 10:20:30 +0000", kNewYork, "2002/03/05 05:20:30"},
        {"Tue, 05 Mar 2002 10:20:30 -0330", kUtc, "2002/03/05 13:50:30"},
        {"Tue, 5 Mar 2002 10:20:30 +0530", kUtc, "2002/03/05 04:50:30"},
        // A date without a zone and "JST" are the server's own time.
        {"Tue, 5 Mar 2002 10:20:30", kJapan, "2002/03/05 10:20:30"},
        {"Tue, 5 Mar 2002 10:20:30 JST", kJapan, "2002/03/05 10:20:30"},
        {"Tue, 5 Mar 2002 10:20:30 jst", kUtc, "2002/03/05 10:20:30"},
        // An unknown zone name counts as UTC.
        {"Tue, 5 Mar 2002 10:20:30 XYZ", kJapan, "2002/03/05 19:20:30"},
        // Day first or month first, parts joined by "-", no day of the week.
        {"05-Mar-2002 10:20:30 +0900", kJapan, "2002/03/05 10:20:30"},
        {"Tue, Mar 5 2002 10:20:30 +0900", kJapan, "2002/03/05 10:20:30"},
        {"  Tue, 5 Mar 2002 10:20:30 +0900", kJapan, "2002/03/05 10:20:30"},
        // Without seconds the zone still counts.
        {"Tue, 5 Mar 2002 10:20 +0000", kJapan, "2002/03/05 19:20:00"},
        // Two- and three-digit years.
        {"1 Jan 99 00:00:00 +0900", kJapan, "1999/01/01 00:00:00"},
        {"1 Jan 79 00:00:00 +0900", kJapan, "2079/01/01 00:00:00"},
        {"1 Jan 80 00:00:00 +0900", kJapan, "1980/01/01 00:00:00"},
        {"1 Jan 102 00:00:00 +0900", kJapan, "2002/01/01 00:00:00"},
        // Month names in any case; an unknown name is January.
        {"5 MAR 2002 10:20:30 +0900", kJapan, "2002/03/05 10:20:30"},
        {"5 Foo 2002 10:20:30 +0900", kJapan, "2002/01/05 10:20:30"},
        // Carries over days, months, years and leap days.
        {"Sun, 31 Dec 2000 23:30:00 -0100", kJapan, "2001/01/01 09:30:00"},
        {"Thu, 28 Feb 2008 20:00:00 +0000", kJapan, "2008/02/29 05:00:00"},
        {"Sun, 28 Feb 2100 20:00:00 +0000", kJapan, "2100/03/01 05:00:00"},
        {"Tue, 29 Feb 2000 20:00:00 +0000", kJapan, "2000/03/01 05:00:00"},
        {"Mon, 1 Mar 2004 01:00:00 +0900", kUtc, "2004/02/29 16:00:00"},
        {"Thu, 1 Jan 1970 00:00:00 +0100", kUtc, "1969/12/31 23:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_mail_date(c.date, c.bias).view(), c.expected) << c.date << " / " << c.bias;
    }
}

// The server is set to Japan because its offset, 540, equals none of the expected ones, so a name
// wrongly taken as server time would show up.
TEST(MailDate, RfcZoneNamesGiveTheirOffsets) {
    struct Case {
        const char* zone;
        int hours;
    };
    const Case cases[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"gmt", 0},  {"EST", -5},
                          {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                          {"PST", -8}, {"PDT", -7}, {"pdt", -7}};
    for (const Case& c : cases) {
        std::string date = std::string("Tue, 5 Mar 2002 10:20:30 ") + c.zone;
        EXPECT_EQ(read_mail_date(date, kJapan).offset_minutes, c.hours * 60) << c.zone;
    }
    EXPECT_EQ(format_mail_date("Tue, 5 Mar 2002 10:20:30 EST", kJapan).view(),
              "2002/03/06 00:20:30");
}

TEST(MailDate, FieldsThatFormNoDateStayUnconverted) {
    struct Case {
        const char* date;
        const char* expected;
    };
    // In the GMT rows a conversion would add nine hours, so an unchanged time proves that none
    // took place. Second 60 counts as out of range too, and the oversized day comes out as 9999.
    const Case cases[] = {
        {"31 Feb 2002 10:00:00 GMT", "2002/02/31 10:00:00"},
        {"29 Feb 2001 10:00:00 GMT", "2001/02/29 10:00:00"},
        {"5 Mar 2002 25:00:00 GMT", "2002/03/05 25:00:00"},
        {"5 Mar 2002 10:61:00 GMT", "2002/03/05 10:61:00"},
        {"5 Mar 2002 23:59:60 GMT", "2002/03/05 23:59:60"},
        {"0 Mar 2002 10:00:00 GMT", "2002/03/00 10:00:00"},
        {"Tue, 5 Mar", "2000/03/05 00:00:00"},
        {"99999999 Mar 2002 10:00:00 GMT", "2002/03/9999 10:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_mail_date(c.date, kJapan).view(), c.expected) << c.date;
    }
}

TEST(MailDate, ReadsTheFieldsAsWritten) {
    MailDateFields f = read_mail_date("Tue, 5 Mar 2002 10:20:30 -0500", kJapan);
    EXPECT_EQ(f.year, 2002);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 5);
    EXPECT_EQ(f.hour, 10);
    EXPECT_EQ(f.minute, 20);
    EXPECT_EQ(f.second, 30);
    EXPECT_EQ(f.offset_minutes, -300);
    // A time that is not a number ends the reading: no zone, server time.
    f = read_mail_date("Tue, 5 Mar 2002 noon +0000", kJapan);
    // The rejected time leaves the hour at 0, and the "+0000" behind it is not used: 540 is the
    // server's bias with its sign turned.
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(f.offset_minutes, 540);
}

}  // namespace
}  // namespace qavo

// The Date of a mail shown as the server's local time,
// "%04d/%02d/%02d %02d:%02d:%02d". The server's local time is its standard
// time-zone offset (`time_zone_bias` of the settings: UTC = local + bias, in
// minutes; Japan is -540); daylight saving time is not applied.
#pragma once

#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

// The fields of a Date value as far as they could be read. Missing fields
// are 0; the year already has its century when it was written with two
// digits (80-99 are 19xx, the rest 20xx).
struct MailDateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset_minutes = 0;  // the sender's zone: local = UTC + offset
};

// Reads a Date value such as "Tue, 5 Mar 2002 10:20:30 +0900" (the day of
// the week is optional, the day may follow the month name, the parts may be
// joined by "-", the seconds may be missing). Zones: "+hhmm"/"-hhmm", the
// names UT, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST and PDT; "JST" and a
// date without a zone count as the server's own time (offset -bias); any
// other zone counts as UTC.
MailDateFields read_mail_date(std::string_view date, int server_bias);

// The fields moved into the server's local time: when the sender's offset
// differs from the server's, the difference is subtracted with carries over
// days, months and years. Fields that do not form a valid date and time are
// returned as they are, unconverted.
MailDateFields to_server_time(const MailDateFields& fields, int server_bias);

// Read, converted and formatted: "2002/03/05 10:20:30". An empty Date gives
// "2000/00/00 00:00:00". The text is at most 29 bytes.
FixedText<32> format_mail_date(std::string_view date, int server_bias);

}  // namespace qavo

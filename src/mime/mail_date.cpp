/*
 * Turns the Date value of a mail into a fixed-layout text in the server's time. format_mail_date
 * chains the steps: read_mail_date splits the value with DateTokens and fills the fields,
 * to_server_time shifts them by way of a count of minutes since 1970, and the result is padded and
 * joined. Reading never fails: what cannot be read keeps its default, and fields that form no
 * valid date skip the shift and are shown as read.
 */
#include "mime/mail_date.h"

#include <cstdint>

#include "common/decimal_text.h"
#include "common/http_date.h"

namespace qavo {

namespace {

// Larger numbers are read as this, so the text never outgrows its room.
constexpr int kLargestField = 9999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Walks a Date value token by token.
class DateTokens {
public:
    // Keeps a view only, so the characters must outlive the walker.
    explicit DateTokens(std::string_view text) : text_(text) {}

    // Skips separators, takes the token up to the next separator, skips the
    // separators after it. Empty when only separators are left.
    std::string_view next(std::string_view separators) {
        skip(separators);
        std::size_t start = at_;
        while (at_ < text_.size() && !is_separator(text_[at_], separators)) {
            ++at_;
        }
        std::string_view token = text_.substr(start, at_ - start);
        skip(separators);
        return token;
    }

private:
    // The separators are one or two bytes: compared in place, since a
    // search of them for every byte of a date costs more than the date.
    static bool is_separator(char c, std::string_view separators) {
        for (char separator : separators) {
            if (c == separator) {
                return true;
            }
        }
        return false;
    }

    void skip(std::string_view separators) {
        while (at_ < text_.size() && is_separator(text_[at_], separators)) {
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The digits at the start of `token` (which begins with a digit), capped;
// `rest` is what follows them.
int leading_number(std::string_view token, std::string_view* rest = nullptr) {
    int value = 0;
    std::size_t i = 0;
    for (; i < token.size() && is_digit(token[i]); ++i) {
        // The cap is applied after each digit, so value never exceeds 9999 * 10 + 9 and cannot
        // overflow. "123456" goes 1, 12, 123, 1234, then stays at 9999, while i still passes all
        // six digits.
        value = value * 10 + (token[i] - '0');
        if (value > kLargestField) {
            value = kLargestField;
        }
    }
    if (rest != nullptr) {
        *rest = token.substr(i);
    }
    return value;
}

bool begins_with_digit(std::string_view token) { return !token.empty() && is_digit(token[0]); }

// "Jan" to "Dec" as 1-12, in any case; any other name is January.
int month_number(std::string_view name) {
    for (int month = 1; month <= 12; ++month) {
        if (equal_nocase(name, english_month_name(month))) {
            return month;
        }
    }
    return 1;
}

// The offset (local = UTC + offset, minutes) of a zone token.
int zone_offset(std::string_view zone, int server_bias) {
    if (zone.size() >= 2 && (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1])) {
        int v = leading_number(zone.substr(1));
        // The four digits are hours and minutes, not one number: "+0930" gives v = 930, so 9 * 60
        // + 30 = 570 minutes.
        int minutes = (v / 100) * 60 + v % 100;
        return zone[0] == '-' ? -minutes : minutes;
    }
    struct Named {
        const char* name;
        int hours;
    };
    static constexpr Named kNamed[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},   {"EST", -5},
                                       {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                       {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const Named& named : kNamed) {
        if (equal_nocase(zone, named.name)) {
            return named.hours * 60;
        }
    }
    // This offset cancels the bias in to_server_time, so such a date is shown unshifted whatever
    // the server's zone is.
    if (equal_nocase(zone, "JST")) {
        return -server_bias;
    }
    return 0;
}

// "hh:mm:ss" (the minutes and seconds may be missing).
void read_time(std::string_view token, MailDateFields& fields) {
    std::string_view rest;
    fields.hour = leading_number(token, &rest);
    if (rest.size() >= 2 && rest[0] == ':' && is_digit(rest[1])) {
        // The argument is a view of its own, so rest can be both the source and the place for what
        // is left. A colon without a digit after it ends the reading, and the later fields stay 0.
        fields.minute = leading_number(rest.substr(1), &rest);
        if (rest.size() >= 2 && rest[0] == ':' && is_digit(rest[1])) {
            fields.second = leading_number(rest.substr(1), &rest);
        }
    }
}

// Reads day, month and year; false when the date part ended early.
bool read_day_month_year(DateTokens& tokens, MailDateFields& fields) {
    std::string_view first = tokens.next(" -");
    if (first.empty()) {
        return false;
    }
    std::string_view year;
    if (begins_with_digit(first)) {
        fields.day = leading_number(first);
        std::string_view month = tokens.next(" -");
        if (month.empty()) {
            return false;
        }
        fields.month = month_number(month);
        year = tokens.next(" -");
    } else {
        // The month comes first, as in "Tue Mar 5 2002" once the weekday is gone. A day written
        // "5," still reads as 5, because leading_number stops at the comma.
        fields.month = month_number(first);
        std::string_view day = tokens.next(" ");
        if (day.empty()) {
            return false;
        }
        if (begins_with_digit(day)) {
            fields.day = leading_number(day);
        }
        year = tokens.next(" ");
    }
    if (year.empty()) {
        return false;
    }
    if (begins_with_digit(year)) {
        fields.year = leading_number(year);
    }
    return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The month is checked before days_in_month, which uses it as a table index; the order of the &&
// terms matters. Hour, minute and second need no lower bound, since leading_number gives no
// negative numbers. A second of 60 is not valid here, so such a date stays unconverted.
bool is_valid(const MailDateFields& f) {
    return f.year >= 1601 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= days_in_month(f.year, f.month) && f.hour <= 23 && f.minute <= 59 &&
           f.second <= 59;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the era arithmetic of the civil calendar: 400 years repeat exactly).
std::int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end and makes January and
    // February part of the year before. For 2002-03-05: era 5, year_of_era 2, day_of_year 4,
    // day_of_era 734, and 5 * 146097 + 734 - 719468 = 11751. The last constant is the number of
    // days from 0000-03-01 to 1970-01-01.
    std::int64_t y = month <= 2 ? year - 1 : year;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t year_of_era = y - era * 400;
    std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil; it sets only day, month and year. 11751 becomes 731219, which is
// era 5 and day_of_era 734, so year_of_era 2 and day_of_year 4: the 5th of month 3 in 2002. The
// final + 1 gives January and February back to their own calendar year.
void civil_from_days(std::int64_t days, MailDateFields& f) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t day_of_era = days - era * 146097;
    std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t mp = (5 * day_of_year + 2) / 153;
    f.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(year_of_era + era * 400 + (f.month <= 2 ? 1 : 0));
}

// Division in C++ rounds toward zero, which would give a moment before 1970 a negative time of
// day. Here -30 / 1440 gives -1, leaving minute 1410 of the day before, which is 23:30.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

MailDateFields read_mail_date(std::string_view date, int server_bias) {
    MailDateFields fields;
    // Set before anything is read, so that a date without a zone counts as the server's own time.
    fields.offset_minutes = -server_bias;
    while (!date.empty() && (date.front() == ' ' || date.front() == '\t')) {
        date.remove_prefix(1);
    }
    DateTokens tokens(date);
    if (!begins_with_digit(date)) {
        tokens.next(", ");  // the day of the week
    }
    if (read_day_month_year(tokens, fields)) {
        std::string_view time = tokens.next(" ");
        if (begins_with_digit(time)) {
            read_time(time, fields);
            // Only the blank separates here: with "-" among the separators, "-0500" would lose its
            // sign.
            std::string_view zone = tokens.next(" ");
            if (!zone.empty()) {
                fields.offset_minutes = zone_offset(zone, server_bias);
            }
        }
    }
    if (fields.year < 1900) {
        // 99 becomes 1999, 5 becomes 2005 and 102 becomes 2002. A year that was not read is 0 and
        // becomes 2000.
        fields.year += fields.year >= 80 ? 1900 : 2000;
    }
    return fields;
}

MailDateFields to_server_time(const MailDateFields& fields, int server_bias) {
    // With bias -540 and offset -300 the shift is -840, and subtracting it adds 14 hours: 5 March
    // 20:30 becomes 6 March 10:30. The shift is in whole minutes, so the seconds stay as they are.
    int shift = server_bias + fields.offset_minutes;
    if (shift == 0 || !is_valid(fields)) {
        return fields;
    }
    std::int64_t minutes = days_from_civil(fields.year, fields.month, fields.day) * 1440 +
                           fields.hour * 60 + fields.minute - shift;
    std::int64_t days = floor_div(minutes, 1440);
    std::int64_t minute_of_day = minutes - days * 1440;
    MailDateFields result = fields;
    civil_from_days(days, result);
    result.hour = static_cast<int>(minute_of_day / 60);
    result.minute = static_cast<int>(minute_of_day % 60);
    result.offset_minutes = -server_bias;
    return result;
}

FixedText<32> format_mail_date(std::string_view date, int server_bias) {
    MailDateFields f = to_server_time(read_mail_date(date, server_bias), server_bias);
    // "YYYY/MM/DD hh:mm:ss"
    FixedText<32> text;
    append_decimal(text, f.year, 4, '0');
    const int rest[] = {f.month, f.day, f.hour, f.minute, f.second};
    // The character at index i goes before rest[i]: a slash before month and day, a blank before
    // the hour, a colon before minute and second. Unconverted fields can have four digits, which
    // makes at most 4 + 5 * 5 = 29 characters.
    const char separators[] = "// ::";
    for (int i = 0; i < 5; ++i) {
        text.append(separators[i]);
        append_decimal(text, rest[i], 2, '0');
    }
    return text;
}

}  // namespace qavo

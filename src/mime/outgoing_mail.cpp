#include "mime/outgoing_mail.h"

#include <ctime>

namespace qavo {

HeaderLine make_header_line(std::string_view prefix, std::string_view value, std::string_view suffix) {
    HeaderLine line(prefix);
    std::size_t room = HeaderLine::capacity - 1 - line.size();
    room = suffix.size() < room ? room - suffix.size() : 0;
    std::size_t start = line.size();
    line.append(value.substr(0, sjis_safe_length(value.data(), value.size(), room)));
    // CR and LF are never the second byte of a double-byte character, so the
    // bytes can be looked at one by one.
    char* bytes = line.data();
    for (std::size_t i = start; i < line.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            bytes[i] = ' ';
        }
    }
    line.append(suffix);
    return line;
}

MailMoment mail_moment_at(std::time_t t) {
    MailMoment moment;
    moment.local = local_calendar_time(t);
    moment.stamp = local_seconds(moment.local);
    // The stamp counts the local wall clock as if it were UTC, so its
    // distance from the real UTC seconds is the zone's offset right now.
    moment.bias_minutes = static_cast<int>((static_cast<LocalSeconds>(t) - moment.stamp) / 60);
    return moment;
}

MailMoment mail_moment_now() { return mail_moment_at(std::time(nullptr)); }

MailHeaderLines build_header_lines(const OutgoingMail& mail) {
    MailHeaderLines lines;
    lines.subject = make_header_line("Subject: ", mail.subject);
    HeaderLine name_part = make_header_line("From: ", mail.sender_name, " <");
    lines.from = make_header_line(name_part.view(), mail.sender_address, ">\r\n");
    lines.to = make_header_line("To: ", mail.to);
    if (!mail.cc.empty()) {
        lines.cc = make_header_line("Cc: ", mail.cc);
    }
    if (!mail.bcc.empty()) {
        lines.bcc = make_header_line("Bcc: ", mail.bcc);
    }
    return lines;
}

}  // namespace qavo

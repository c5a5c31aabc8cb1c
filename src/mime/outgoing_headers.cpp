/*
 * Formats the header section of a mail and writes it field by field to the sink. Lines that can
 * hold names or Japanese text pass through the header encoder in the mail's charset, while fixed
 * fields are written as they are. mail_text_charset makes the choice that write_header_section and
 * the body must then share.
 */
#include "mime/outgoing_headers.h"

#include <cstdio>
#include <cstdlib>

#include "common/version.h"
#include "mime/header_encoder.h"

namespace qavo {
namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number outside the table falls back to its first name instead of reading past the end.
// Weekdays count from 0, months from 1.
const char* weekday_name(int weekday) { return kWeekdays[weekday >= 0 && weekday < 7 ? weekday : 0]; }
const char* month_name(int month) { return kMonths[month >= 1 && month <= 12 ? month - 1 : 0]; }

void write_encoded(const HeaderLine& line, TextCharset charset, ByteSink& out) {
    encode_header(line.c_str(), out, charset);
}

}  // namespace

HeaderLine date_field_line(const CalendarTime& local, int bias_minutes) {
    // Local time = UTC - bias, so the zone's offset from UTC is -bias.
    char sign = bias_minutes <= 0 ? '+' : '-';
    // The sign is already taken, so the parts are split from the absolute value: -540 gives
    // "+0900", 210 gives "-0330".
    int offset = std::abs(bias_minutes);
    char text[96];
    std::snprintf(text, sizeof text, "Date: %s, %d %s %d %02d:%02d:%02d %c%02d%02d\r\n",
                  weekday_name(local.weekday), local.day, month_name(local.month), local.year, local.hour,
                  local.minute, local.second, sign, offset / 60, offset % 60);
    return HeaderLine(text);
}

HeaderLine message_id_field_line(LocalSeconds stamp, std::uint32_t socket_number,
                                 std::string_view sender_address) {
    // The product is taken in unsigned 64 bits, where overflow wraps, and then cut to its low 32
    // bits: 1000000000 * 500 leaves 6A528800 in hexadecimal.
    auto mixed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(stamp) * socket_number);
    char start[48];
    std::snprintf(start, sizeof start, "Message-Id: <%lld.%X.", static_cast<long long>(stamp),
                  static_cast<unsigned>(mixed));
    return make_header_line(start, sender_address, ">\r\n");
}

HeaderLine multipart_content_type_line(std::string_view boundary) {
    return make_header_line("Content-Type: multipart/mixed; boundary=\"", boundary, "\"\r\n");
}

TextCharset mail_text_charset(const OutgoingMail& mail, const MailHeaderLines& lines) {
    // The Bcc line counts although it is never written, so a character there that does not fit
    // ISO-2022-JP turns the whole mail to UTF-8.
    return choose_text_charset({mail.subject, std::string_view(mail.text, mail.text_length), lines.from.view(),
                                lines.to.view(), lines.cc.view(), lines.bcc.view()});
}

void write_header_section(const OutgoingMail& mail, const MailHeaderLines& lines, TextCharset charset,
                          ByteSink& out) {
    if (mail.add_date_field) {
        out.write(date_field_line(mail.moment.local, mail.moment.bias_minutes).view());
    }
    if (mail.add_message_id_field) {
        out.write(message_id_field_line(mail.moment.stamp, mail.socket_number, mail.sender_address).view());
    }
    write_encoded(lines.subject, charset, out);
    write_encoded(lines.from, charset, out);
    write_encoded(lines.to, charset, out);
    if (!lines.cc.empty()) {
        write_encoded(lines.cc, charset, out);
    }
    if (!mail.reply_message_id.empty()) {
        write_encoded(make_header_line("In-Reply-To: ", mail.reply_message_id), charset, out);
    }
    if (!mail.reply_references.empty()) {
        write_encoded(make_header_line("References: ", mail.reply_references), charset, out);
    }
    out.write("MIME-Version: 1.0\r\n");
    if (!mail.attachments.empty()) {
        // The text part says how its own text is encoded.
        out.write(multipart_content_type_line(mail.boundary).view());
        // The charset is fixed here to get 7bit even in a UTF-8 mail, because MIME does not allow
        // base64 on a multipart body as a whole.
        out.write(text_transfer_encoding_line(TextCharset::iso_2022_jp));
    } else {
        out.write(text_content_type_line(charset));
        out.write(text_transfer_encoding_line(charset));
    }
    char mailer[48];
    // Everything but the product name takes 25 characters when four of the version are used, so
    // the name may have up to 22; a longer one would cut off the line end.
    std::snprintf(mailer, sizeof mailer, "X-Mailer: %s Version %.4s\r\n", kProductName, kVersionText);
    out.write(mailer);
}

}  // namespace qavo

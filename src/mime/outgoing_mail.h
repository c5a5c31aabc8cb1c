// What one outgoing mail is made of: the posted form values, the sender,
// the reply context, the uploaded files and the moment of sending; and the
// unencoded header lines built from them, which the message, the result
// page and the sent-mail log all use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/calendar_time.h"
#include "common/fixed_text.h"
#include "common/local_seconds.h"

namespace qavo {

// Room of one unencoded header line: the longest prefix, a 299-byte value
// and the line end always fit, so no posted value is ever cut.
inline constexpr std::size_t kHeaderLineCapacity = 400;
using HeaderLine = FixedText<kHeaderLineCapacity>;

// `prefix`, `value` and `suffix` (usually "\r\n") as one line. The value is
// cut so that the suffix always fits, and every CR and LF inside it becomes
// a blank: a value must never end the line early and start a header of its
// own (posted form values and names read from mail are outside input).
HeaderLine make_header_line(std::string_view prefix, std::string_view value,
                            std::string_view suffix = "\r\n");

// The moment a mail is sent, read once: the local date and time for the
// Date field and the log, the zone's offset at that moment (minutes,
// UTC = local + bias, so Japan is -540) and the LocalSeconds stamp for the
// Message-Id.
struct MailMoment {
    CalendarTime local;
    int bias_minutes = 0;
    LocalSeconds stamp = 0;
};

// The moment `t` on this machine's clock. The bias is the one in force at
// that moment (summer time included), so the Date field names the right
// instant all year round.
MailMoment mail_moment_at(std::time_t t);
MailMoment mail_moment_now();

// An uploaded file: where it lies and the name the browser gave it.
struct MailAttachment {
    std::string_view file_path;  // system path ("temp\\USER\\USER.n")
    std::string_view file_name;
};

struct OutgoingMail {
    // Posted values (Shift_JIS). To, Cc and Bcc are comma-separated lists.
    std::string_view subject, to, cc, bcc;
    // The posted text; the composer converts it to Shift_JIS in place, so it
    // must hold text_length + 1 bytes.
    char* text = nullptr;
    std::size_t text_length = 0;

    std::string_view sender_name;     // display name in From
    std::string_view sender_address;  // the user's mail address as stored

    // The message last shown, when this mail answers it.
    std::string_view reply_message_id, reply_references;

    std::string_view boundary;  // the form's boundary, without its leading "--"
    std::span<const MailAttachment> attachments;

    bool add_date_field = false;
    bool add_message_id_field = false;
    MailMoment moment;
    std::uint32_t socket_number = 0;  // the mail socket, mixed into the Message-Id
};

// The header lines before encoding, each ending in CR LF. The Cc and Bcc
// lines are empty when nothing was posted for them.
struct MailHeaderLines {
    HeaderLine subject;  // "Subject: %s\r\n"
    HeaderLine from;     // "From: %s <%s>\r\n"
    HeaderLine to;       // "To: %s\r\n"
    HeaderLine cc;       // "Cc: %s\r\n"
    HeaderLine bcc;      // "Bcc: %s\r\n"
};

MailHeaderLines build_header_lines(const OutgoingMail& mail);

}  // namespace qavo

#include "message_view/message_text_download.h"

#include <cstdio>

#include "text/japanese_text.h"
#include "mime/mail_date.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "pop3/pop3_session.h"

namespace qavo {

namespace {

constexpr int kTextFrom = 15;
constexpr int kTextSubject = 17;
constexpr int kTextDate = 21;

// "LABEL: VALUE" and `line_end`, in Shift_JIS.
void write_line(Connection& connection, int label, std::string_view value, const char* line_end) {
    char line[kLineCapacity];
    int n = std::snprintf(line, sizeof line, "%s: %.*s%s", page_text(connection, label),
                          static_cast<int>(value.size()), value.data(), line_end);
    std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1;
    // The values were put in Shift_JIS when their header arrived (raw
    // bytes by their own guess); only ISO-2022-JP stretches are left.
    length = convert_to_shift_jis(line, length, kShiftJisKind);
    write_text(connection, std::string_view(line, length));
    end_mail_text(connection);
}

}  // namespace

void write_text_file_head(Pop3Session& session) {
    Connection& connection = session.connection;
    session.begin_page(kStatusDownload);
    write_line(connection, kTextSubject, connection.subject.view(), "\r\n");
    FixedText<32> date = format_mail_date(connection.date.view(), session.settings.time_zone_bias);
    write_line(connection, kTextDate, date.view(), "\r\n");
    write_line(connection, kTextFrom, connection.from.view(), "\r\n\r\n");
}

}  // namespace qavo

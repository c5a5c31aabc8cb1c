#include "pages/write_page.h"

#include "config/user_record.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/write_form.h"

namespace qavo {

namespace {

constexpr int kTextSendMail = 98;

}  // namespace

void write_write_page(Connection& connection) {
    send_response_header(connection, kStatusPage);
    write_page_head(connection, page_text(connection, kTextSendMail));
    send_frame_start(connection, kFrameBody | kFramePre | kFrameCenter);
    write_formatted(connection, "<font size=+1>%s</font>\r\n\r\n", page_text(connection, kTextSendMail));
    write_mail_list_link(connection);
    write_text(connection, "</center><hr>");
    // Otherwise the new mail would be sent as an answer to the message shown
    // last (its References alone would thread it with that conversation).
    connection.subject.clear();
    if (connection.user != nullptr) {
        connection.user->reply_message_id.clear();
        connection.user->reply_references.clear();
    }
    write_mail_form(connection, WriteFormUse::new_mail);
    write_text(connection, "<hr><center>");
    write_mail_list_link(connection);
    write_text(connection, "</center></pre></body></html>");
}

}  // namespace qavo

#include "pages/address_error_page.h"

#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/write_form.h"
#include "pages/signature_removal.h"

namespace qavo {

namespace {

// Catalogue indexes used here.
constexpr int kTextEnterRecipient = 95;
constexpr int kTextRecipientWrong = 96;
constexpr int kTextSendMail = 98;

// The signature the write form puts under the text: none where the
// administrator allows no signatures. Only that one is taken off, or a
// text that merely contains the stored signature would lose its end.
FixedText<500> added_signature(const UserRecord& user) {
    GlobalLockGuard guard(global_lock());
    FixedText<500> signature;
    if (configuration().settings.may_change_signature) {
        signature = user.signature.view();
    }
    return signature;
}

void take_signature_off(Connection& connection) {
    if (connection.user == nullptr) {
        return;
    }
    std::size_t length = static_cast<std::size_t>(connection.posted_text_length);
    connection.quote[length] = '\0';
    FixedText<500> signature = added_signature(*connection.user);
    length = remove_signature(connection.quote, length, signature.c_str());
    connection.posted_text_length = static_cast<std::int32_t>(length);
}

}  // namespace

void write_address_error_page(Connection& connection) {
    send_response_header(connection, kStatusPage);
    write_page_head(connection, page_text(connection, kTextSendMail));
    send_frame_start(connection, kFrameBody | kFramePre);
    bool to_empty = connection.form_slots[posted_slot::to][0] == '\0';
    write_formatted(connection, "<center><font size=+1>%s\r\n%s</font></center>\r\n\r\n",
                    page_text(connection, kTextSendMail),
                    page_text(connection, to_empty ? kTextEnterRecipient : kTextRecipientWrong));
    take_signature_off(connection);
    write_mail_form(connection, WriteFormUse::address_error);
    write_text(connection, "<hr><center>");
    write_mail_list_link(connection);
    write_text(connection, "</center></pre></body></html>");
}

}  // namespace qavo

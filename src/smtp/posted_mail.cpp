/*
 * Fills an OutgoingMail from what the connection holds after a write form was posted. The
 * constructor does all the work: it points the mail at the form values and the text, adds the
 * user's sender and reply data, and gathers the uploads that have a file path. The mail's
 * attachment list refers to arrays inside this same object, so the object must outlive its use.
 */
#include "smtp/posted_mail.h"

#include <cstring>

#include "config/server_settings.h"
#include "config/user_record.h"
#include "http/form_parser.h"

namespace qavo {

PostedMail::PostedMail(Connection& connection, const ServerSettings& settings, const MailMoment& moment)
    : to_(connection.form_slots[posted_slot::to]),
      cc_(connection.form_slots[posted_slot::cc]),
      bcc_(connection.form_slots[posted_slot::bcc]) {
    mail_.subject = connection.form_slots[posted_slot::subject];
    mail_.to = to_;
    mail_.cc = cc_;
    mail_.bcc = bcc_;
    mail_.text = connection.quote;
    mail_.text_length = static_cast<std::size_t>(connection.posted_text_length);
    // Writes one byte past the text, so posted_text_length must not be negative and must be
    // smaller than the quote buffer.
    connection.quote[mail_.text_length] = '\0';

    if (const UserRecord* user = connection.user) {
        mail_.sender_name = user->name.view();
        mail_.sender_address = user->mail_address.view();
        mail_.reply_message_id = user->reply_message_id.view();
        mail_.reply_references = user->reply_references.view();
    }

    std::string_view boundary = connection.form_slots[form_slot::boundary];
    // "--abc" becomes "abc": in MIME the two dashes belong to the delimiter line, not to the
    // boundary value.
    mail_.boundary = boundary.starts_with("--") ? boundary.substr(2) : boundary;

    // Uploads are numbered in the order they were opened; their files are
    // only ever those of the logged-in user.
    std::size_t count = 0;
    // The counter may exceed the number of slots; the arrays may not be indexed beyond it.
    int uploads = connection.upload_counter < kUploadSlots ? connection.upload_counter : kUploadSlots;
    for (int n = 0; n < uploads; ++n) {
        paths_[count] = upload_file_path(connection, n);
        if (paths_[count].empty()) {
            // The slot is reused. With three uploads and no path for n = 1, uploads 0 and 2 land
            // in slots 0 and 1, while names are still taken by n.
            continue;
        }
        attachments_[count] = MailAttachment{paths_[count], connection.upload_names[n]};
        ++count;
    }
    mail_.attachments = std::span<const MailAttachment>(attachments_.data(), count);

    mail_.add_date_field = settings.add_date_field;
    mail_.add_message_id_field = settings.add_message_id_field;
    mail_.moment = moment;
    mail_.socket_number = static_cast<std::uint32_t>(connection.mail_socket);
}

}  // namespace qavo

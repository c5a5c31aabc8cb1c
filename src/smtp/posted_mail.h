// The outgoing mail of a posted write form: the form values, uploads and
// boundary held by the connection, the sender and reply context of its
// user, and the server's Date and Message-Id options.
#pragma once

#include <array>
#include <string>

#include "mime/outgoing_mail.h"
#include "http/connection.h"

namespace qavo {

struct ServerSettings;

class PostedMail {
public:
    // Views into `connection` and its user, which must stay in place while
    // the mail is composed; the text is converted in the connection's
    // quote buffer by the composer.
    PostedMail(Connection& connection, const ServerSettings& settings, const MailMoment& moment);
    PostedMail(const PostedMail&) = delete;
    PostedMail& operator=(const PostedMail&) = delete;

    OutgoingMail& mail() { return mail_; }

    // The posted lists, for the RCPT TO walk.
    const char* to() const { return to_; }
    const char* cc() const { return cc_; }
    const char* bcc() const { return bcc_; }

private:
    std::array<std::string, kUploadSlots> paths_;
    std::array<MailAttachment, kUploadSlots> attachments_;
    const char* to_;
    const char* cc_;
    const char* bcc_;
    OutgoingMail mail_;
};

}  // namespace qavo

// The commands of the SMTP dialogue and the walk over the recipients, as
// texts ready to send; and the kind of a reply line.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

// Room of one command: the verb, a 299-byte address and the line end.
using SmtpCommand = FixedText<320>;

// "HELO %s\r\n" with the SMTP server's name as configured.
SmtpCommand helo_command(std::string_view server_name);
// "EHLO %s\r\n", the same way.
SmtpCommand ehlo_command(std::string_view server_name);
inline constexpr std::string_view kStartTlsCommand = "STARTTLS\r\n";
// "MAIL FROM: <%s>\r\n" with the bare address taken out of the user's
// mail address.
SmtpCommand mail_from_command(std::string_view mail_address);
// "RCPT TO: <%s>\r\n" with the bare address taken out of a list entry.
SmtpCommand rcpt_to_command(std::string_view entry);
inline constexpr std::string_view kDataCommand = "DATA\r\n";
inline constexpr std::string_view kQuitCommand = "QUIT\r\n";

// Progress codes of the dialogue that the walk moves through.
namespace smtp_progress {
inline constexpr int greeting = 1;    // waiting for "220"
inline constexpr int helo_sent = 2;
inline constexpr int to_list = 3;     // RCPT TO for the entries of To
inline constexpr int cc_list = 4;
inline constexpr int bcc_list = 5;
inline constexpr int data_sent = 7;   // waiting for "354"
inline constexpr int text_sent = 8;   // waiting for the "250" that accepts the mail
inline constexpr int quit_sent = 9;
inline constexpr int ehlo_sent = 10;      // the extensions are being read
inline constexpr int starttls_sent = 11;  // waiting for "220", then the handshake
inline constexpr int auth_sent = 12;      // waiting for "334" challenges or "235"
}  // namespace smtp_progress

// Walks the comma-separated entries of To, then Cc, then Bcc. Each call
// gives the next command: RCPT TO for the next entry (with the progress
// code of the list it came from), or DATA once every list is used up.
// Entries that hold no address (empty, or only blanks) are passed over:
// "RCPT TO: <>" would only make the server refuse the whole mail.
class RecipientWalk {
public:
    // The lists must stay in place while the walk runs.
    RecipientWalk(const char* to, const char* cc, const char* bcc);

    // Puts the next command into `command`; returns smtp_progress::to_list,
    // cc_list or bcc_list for a RCPT TO, smtp_progress::data_sent for DATA.
    int next(SmtpCommand& command);

private:
    const char* lists_[3];
    int list_ = 0;
    const char* cursor_;
};

// What a reply line from the SMTP server says, by its first characters.
enum class SmtpReply {
    greeting,    // "220"
    ok,          // "250"
    send_data,   // "354"
    closing,     // "221"
    auth_challenge,  // "334"
    auth_accepted,   // "235"
    refusal,     // "4..." or "5..."
    other,
};
SmtpReply classify_smtp_reply(const char* line);

}  // namespace qavo

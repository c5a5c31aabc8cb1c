/*
 * Formats the client's commands, steps through the recipients and sorts reply lines by their code.
 * Addresses first pass through extract_address, which reduces an entry to its bare address, and
 * envelope_command then adds the brackets and line end. RecipientWalk keeps its place between
 * calls, so one object serves one mail.
 */
#include "smtp/smtp_commands.h"

#include <string>

#include "common/text.h"
#include "mime/mail_address.h"

namespace qavo {
namespace {

constexpr std::size_t kEntryRoom = 300;  // a list holds at most 299 bytes

// "VERB <address>\r\n".
SmtpCommand envelope_command(std::string_view verb, const char* address) {
    // The longest case fits the 320-byte room: "MAIL FROM: " takes 11 bytes, the brackets 2, the
    // address at most 299 and CR LF 2, 314 together.
    SmtpCommand command(verb);
    command += "<";
    command += address;
    command += ">\r\n";
    return command;
}

// The bare address in `text` (at most 299 bytes, so the command always
// keeps its line end).
void bare_address(char (&address)[kEntryRoom], std::string_view text) {
    std::string source(text);  // extract_address wants a NUL-terminated text
    extract_address(address, sizeof address, source.c_str());
}

}  // namespace

namespace {

SmtpCommand greeting_command(std::string_view verb, std::string_view server_name) {
    SmtpCommand command(verb);
    // The verb with its blank takes 5 bytes and CR LF 2, so holding back 8 cuts an overlong name
    // instead of the line end.
    command.append(server_name.substr(0, SmtpCommand::capacity - 8));
    command += "\r\n";
    return command;
}

}  // namespace

SmtpCommand helo_command(std::string_view server_name) { return greeting_command("HELO ", server_name); }

SmtpCommand ehlo_command(std::string_view server_name) { return greeting_command("EHLO ", server_name); }

SmtpCommand mail_from_command(std::string_view mail_address) {
    char address[kEntryRoom];
    bare_address(address, mail_address);
    return envelope_command("MAIL FROM: ", address);
}

SmtpCommand rcpt_to_command(std::string_view entry) {
    char address[kEntryRoom];
    bare_address(address, entry);
    return envelope_command("RCPT TO: ", address);
}

// A null list becomes an empty one, so next() can scan all three alike.
RecipientWalk::RecipientWalk(const char* to, const char* cc, const char* bcc)
    : lists_{to != nullptr ? to : "", cc != nullptr ? cc : "", bcc != nullptr ? bcc : ""},
      cursor_(lists_[0]) {}

int RecipientWalk::next(SmtpCommand& command) {
    char entry[kEntryRoom];
    char address[kEntryRoom];
    while (list_ < 3) {
        // The current list is used up. Once list_ reaches 3 it stays there, so further calls give
        // DATA again.
        if (!next_token(cursor_, entry, kEntryRoom - 1, ",")) {
            if (++list_ < 3) {
                cursor_ = lists_[list_];
            }
            continue;
        }
        extract_address(address, sizeof address, entry);
        if (address[0] != '\0') {
            command = envelope_command("RCPT TO: ", address);
            // Relies on the three list codes being consecutive: Cc has index 1, and 3 + 1 is
            // cc_list.
            return smtp_progress::to_list + list_;
        }
    }
    command = kDataCommand;
    return smtp_progress::data_sent;
}

SmtpReply classify_smtp_reply(const char* line) {
    if (has_prefix(line, "220")) return SmtpReply::greeting;
    if (has_prefix(line, "250")) return SmtpReply::ok;
    if (has_prefix(line, "354")) return SmtpReply::send_data;
    if (has_prefix(line, "221")) return SmtpReply::closing;
    if (has_prefix(line, "334")) return SmtpReply::auth_challenge;
    if (has_prefix(line, "235")) return SmtpReply::auth_accepted;
    // The first digit decides here, so 451 and 550 are both refusals; an empty line has NUL at
    // this place and ends as other.
    if (line[0] == '4' || line[0] == '5') return SmtpReply::refusal;
    return SmtpReply::other;
}

}  // namespace qavo

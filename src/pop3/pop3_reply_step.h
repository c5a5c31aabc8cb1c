// The reply step of the POP3 conversation: takes each line the server
// sends and decides where it goes. The login replies lead to the next
// command (USER, PASS or APOP, STAT), deletions go out one DELE at a time,
// the LIST and TOP replies go to the mail list page, the RETR reply to the
// RETR handlers (pop3/retr_handlers.h), and a "-ERR" to the error page.
#pragma once

#include <string_view>

#include "mail/mail_server_line_reader.h"

namespace qavo {

struct Connection;
class Pop3Session;

// The login after the greeting (or after STLS): APOP with the greeting's
// time stamp when the user's option says so, else USER.
void begin_pop3_login(Pop3Session& session, std::string_view greeting);

class Pop3ReplyStep final : public ServerLineHandler {
public:
    explicit Pop3ReplyStep(Pop3Session& session);

    // One reply line of the session's connection. False once the
    // conversation is over.
    bool take_line(Connection& connection) override;
    // In a message body, what the RETR handlers keep for the next piece.
    std::size_t held_for_next_piece(const Connection& connection) const override;

private:
    Pop3Session& session_;
};

}  // namespace qavo

/*
 * Runs the exchange that puts TLS under a POP3 login. CAPA goes out after the greeting, its reply
 * is read line by line, and STLS follows once the list has ended. The progress code tells a
 * capability line from the answer to STLS, and stls_offered carries the finding from one line to
 * the next. Failures of either step end in refuse.
 */
#include "pop3/stls_step.h"

#include <strings.h>

#include "http/connection.h"
#include "mail/mail_server_link.h"
#include "page_kit/error_pages.h"
#include "pop3/pop3_session.h"

namespace qavo {

namespace {

bool begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// A capability line names the capability first: "STLS", "SASL PLAIN".
bool names_stls(std::string_view line) {
    // Without a blank, find gives npos and substr takes the whole line.
    std::string_view name = line.substr(0, line.find(' '));
    return name.size() == 4 && ::strncasecmp(name.data(), "STLS", 4) == 0;
}

void refuse(Pop3Session& session, std::string_view words) {
    if (!response_ended(session.connection)) {
        write_mail_security_error_page(session.connection, MailSecurityFailure::tls_refused, "POP3", words);
    }
    session.quit();
}

void take_capability(Pop3Session& session, std::string_view line) {
    if (begins(line, "-ERR")) {
        refuse(session, line);
    } else if (line == ".") {
        // Decided only at the closing dot, since STLS may stand on any line of the list.
        if (session.stls_offered) {
            // Set before sending, so the next line is read as the answer to STLS.
            session.set_progress(pop3_progress::stls_sent);
            session.send("STLS\r\n");
        } else {
            refuse(session, {});
        }
    } else if (!begins(line, "+OK") && names_stls(line)) {
        session.stls_offered = true;
    }
}

}  // namespace

bool stls_wanted(const Pop3Session& session) {
    return session.settings.pop3_security == Pop3Security::stls && !mail_link_encrypted(session.connection);
}

void ask_for_capabilities(Pop3Session& session, std::string_view greeting) {
    session.greeting.assign(greeting);
    session.stls_offered = false;
    session.set_progress(pop3_progress::capabilities);
    session.send("CAPA\r\n");
}

void take_stls_line(Pop3Session& session, std::string_view line) {
    if (session.progress() == pop3_progress::capabilities) {
        take_capability(session, line);
    } else if (begins(line, "+OK")) {
        session.ask_for_tls();
    } else {
        refuse(session, line);
    }
}

}  // namespace qavo

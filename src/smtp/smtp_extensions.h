// What the SMTP server's reply to EHLO offers, as far as the gateway uses
// it: STARTTLS and the AUTH mechanisms.
#pragma once

#include <string_view>

namespace qavo {

struct SmtpExtensions {
    bool starttls = false;
    bool auth_plain = false;
    bool auth_login = false;
    bool auth_cram_md5 = false;

    // One line of the EHLO reply ("250-STARTTLS", "250 AUTH PLAIN LOGIN",
    // also the old "250-AUTH=LOGIN"); words are matched without regard to case.
    void take_line(std::string_view line);
    bool offers_auth() const { return auth_plain || auth_login || auth_cram_md5; }

private:
    void take_mechanism(std::string_view mechanism);
};

}  // namespace qavo

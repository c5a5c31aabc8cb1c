// SMTP AUTH with the user's POP3 user name and password: the mechanism
// chosen from what EHLO offered, the AUTH command, and the answers to the
// server's "334" challenges. The texts hold the password (encoded, not
// hidden): the session sends them and wipes them, and never shows or logs
// them.
#pragma once

#include <string>
#include <string_view>

#include "smtp/smtp_extensions.h"

namespace qavo {

enum class AuthMechanism { none, plain, login, cram_md5 };

// CRAM-MD5 when offered (the password never crosses the wire), else PLAIN,
// else LOGIN; none when the server offers none of them.
AuthMechanism choose_auth_mechanism(const SmtpExtensions& offered);

struct AuthCredentials {
    std::string_view user;
    std::string_view password;
};

// "AUTH PLAIN <base64 of NUL user NUL password>\r\n", "AUTH LOGIN\r\n" or
// "AUTH CRAM-MD5\r\n".
std::string auth_command(AuthMechanism mechanism, const AuthCredentials& credentials);

// The answer line to the challenge of a "334" reply (`challenge` is the
// base64 text after "334 "): for LOGIN the user name, then the password;
// for CRAM-MD5 the user name and the keyed digest. `step` counts the
// challenges answered before. Empty (the exchange is cancelled with "*")
// when the mechanism has no such step.
std::string auth_answer(AuthMechanism mechanism, int step, std::string_view challenge,
                        const AuthCredentials& credentials);

// Overwrites a text that held a secret.
void wipe_secret(std::string& text);

}  // namespace qavo

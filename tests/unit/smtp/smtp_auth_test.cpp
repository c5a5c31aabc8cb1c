/*
 * Checks how the SMTP client picks and carries out a login. Lines of an EHLO reply are fed one by
 * one into SmtpExtensions, which collects what the server offers; choose_auth_mechanism turns that
 * into one mechanism, and auth_command and auth_answer produce the lines to send. The answers
 * depend on a step number that the caller counts up from 0, and an empty string means there is
 * nothing to send.
 */
#include <gtest/gtest.h>

#include <string>

#include "smtp/smtp_auth.h"
#include "smtp/smtp_extensions.h"

namespace qavo {
namespace {

// What the lines offer adds up in one object, as it does when a reply is read line by line.
SmtpExtensions extensions_of(std::initializer_list<const char*> lines) {
    SmtpExtensions offered;
    for (const char* line : lines) offered.take_line(line);
    return offered;
}

TEST(SmtpExtensions, ReadsStartTlsAndTheAuthMechanismsOfAnEhloReply) {
    // Keywords match in either case and only as whole words, so "AUTHX" and "XSTARTTLS" offer
    // nothing. Both "AUTH " and "AUTH=" introduce a list. A line that is not a 250 is passed over
    // without spoiling those after it.
    const struct {
        std::initializer_list<const char*> lines;
        bool starttls, plain, login, cram;
    } cases[] = {
        {{"250-mail.example.jp", "250-PIPELINING", "250-STARTTLS", "250 8BITMIME"}, true, false, false, false},
        {{"250-mail.example.jp", "250-AUTH PLAIN LOGIN", "250 SIZE 1000"}, false, true, true, false},
        {{"250-mail.example.jp", "250 auth login cram-md5"}, false, false, true, true},
        {{"250-mail.example.jp", "250-AUTH=LOGIN PLAIN", "250 HELP"}, false, true, true, false},
        {{"250-mail.example.jp", "250-AUTHX PLAIN", "250-XSTARTTLS", "250 OK"}, false, false, false, false},
        {{"250 mail.example.jp STARTTLS AUTH PLAIN"}, false, false, false, false},  // the greeting line names the host
        {{"500 5.5.1 unknown", "250-STARTTLS"}, true, false, false, false},
    };
    for (const auto& c : cases) {
        SmtpExtensions offered = extensions_of(c.lines);
        std::string first = *c.lines.begin();
        EXPECT_EQ(offered.starttls, c.starttls) << first;
        EXPECT_EQ(offered.auth_plain, c.plain) << first;
        EXPECT_EQ(offered.auth_login, c.login) << first;
        EXPECT_EQ(offered.auth_cram_md5, c.cram) << first;
        EXPECT_EQ(offered.offers_auth(), c.plain || c.login || c.cram) << first;
    }
}

TEST(SmtpAuth, ChoosesCramMd5ThenPlainThenLogin) {
    // The server lists CRAM-MD5 last here and it is still chosen: the client's own order decides,
    // and CRAM-MD5 is the one of the three that does not send the password itself.
    EXPECT_EQ(choose_auth_mechanism(extensions_of({"250 AUTH LOGIN PLAIN CRAM-MD5"})), AuthMechanism::cram_md5);
    EXPECT_EQ(choose_auth_mechanism(extensions_of({"250 AUTH LOGIN PLAIN"})), AuthMechanism::plain);
    EXPECT_EQ(choose_auth_mechanism(extensions_of({"250 AUTH LOGIN"})), AuthMechanism::login);
    EXPECT_EQ(choose_auth_mechanism(extensions_of({"250 AUTH GSSAPI"})), AuthMechanism::none);
}

TEST(SmtpAuth, PlainSendsTheNameAndPasswordInTheFirstCommand) {
    AuthCredentials who{"alice", "secret"};
    // base64 of "\0alice\0secret"
    EXPECT_EQ(auth_command(AuthMechanism::plain, who), "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n");
    EXPECT_EQ(auth_command(AuthMechanism::login, who), "AUTH LOGIN\r\n");
    EXPECT_EQ(auth_command(AuthMechanism::cram_md5, who), "AUTH CRAM-MD5\r\n");
    // With no mechanism there is no command, not even a bare line end.
    EXPECT_EQ(auth_command(AuthMechanism::none, who), "");
}

TEST(SmtpAuth, LoginAnswersTheNameThenThePasswordThenNothing) {
    AuthCredentials who{"alice", "secret"};
    EXPECT_EQ(auth_answer(AuthMechanism::login, 0, "VXNlcm5hbWU6", who), "YWxpY2U=\r\n");
    EXPECT_EQ(auth_answer(AuthMechanism::login, 1, "UGFzc3dvcmQ6", who), "c2VjcmV0\r\n");
    // After the password there is nothing left to answer. PLAIN is finished with its first
    // command, so its step 0 is already empty.
    EXPECT_EQ(auth_answer(AuthMechanism::login, 2, "", who), "");
    EXPECT_EQ(auth_answer(AuthMechanism::plain, 0, "", who), "");
}

// The example exchange of RFC 2195.
TEST(SmtpAuth, CramMd5AnswersWithTheKeyedDigest) {
    AuthCredentials who{"tim", "tanstaaftanstaaf"};
    std::string challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    // The password only keys the digest over the challenge. The answer is the base64 form of the
    // name, a blank and the digest in hex, and there is just one such step.
    EXPECT_EQ(auth_answer(AuthMechanism::cram_md5, 0, challenge, who),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n");
    EXPECT_EQ(auth_answer(AuthMechanism::cram_md5, 1, challenge, who), "");
}

TEST(SmtpAuth, AWipedSecretIsEmpty) {
    std::string secret = "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n";
    wipe_secret(secret);
    // The string itself must be empty afterwards, so later code cannot send or log it by mistake.
    EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace qavo

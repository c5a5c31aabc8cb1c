/*
 * Checks the text of the SMTP commands, the order in which recipients are announced and the
 * sorting of server replies. RecipientWalk hands out one command per call together with a progress
 * code, going through To, Cc and Bcc and ending with DATA; a session sends the next command once
 * the server has accepted the last. The helper walk() collects these pairs so that a test can
 * compare a whole run at once.
 */
#include "smtp/smtp_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qavo {
namespace {

using Step = std::pair<int, std::string>;

std::vector<Step> walk(const char* to, const char* cc, const char* bcc) {
    RecipientWalk recipients(to, cc, bcc);
    std::vector<Step> steps;
    SmtpCommand command;
    // Ends after the DATA step has been stored, so each expected list includes it. The bound of
    // 100 steps stops a walk that never reaches DATA.
    for (int code = 0; code != smtp_progress::data_sent && steps.size() < 100;) {
        code = recipients.next(command);
        // Copied into a string because the same command object is filled again on the next call.
        steps.emplace_back(code, std::string(command.view()));
    }
    return steps;
}

TEST(SmtpCommands, HeloAndMailFrom) {
    EXPECT_EQ(helo_command("mail.example.jp").view(), "HELO mail.example.jp\r\n");
    struct Case {
        const char* address;
        const char* command;
    };
    // Display names and trailing comments are dropped, leaving the bare address in angle brackets.
    // A line break in the value must not start a second command.
    const Case cases[] = {
        {"taro@example.jp", "MAIL FROM: <taro@example.jp>\r\n"},
        {"Taro <taro@example.jp>", "MAIL FROM: <taro@example.jp>\r\n"},
        {"taro@example.jp (Taro)", "MAIL FROM: <taro@example.jp>\r\n"},
        {"山田 <taro@example.jp>", "MAIL FROM: <taro@example.jp>\r\n"},
        // Nothing after the address reaches the command line.
        {"taro@example.jp\r\nRCPT TO: <x@y.jp>", "MAIL FROM: <taro@example.jp>\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mail_from_command(c.address).view(), c.command) << c.address;
    }
    EXPECT_EQ(rcpt_to_command("Hanako <hanako@example.jp>").view(), "RCPT TO: <hanako@example.jp>\r\n");
    EXPECT_EQ(kDataCommand, "DATA\r\n");
    EXPECT_EQ(kQuitCommand, "QUIT\r\n");
}

TEST(RecipientWalk, ToThenCcThenBccThenData) {
    // The code names the list a recipient came from: 3 for To, 4 for Cc, 5 for Bcc, and 7 once
    // DATA is due. Blanks after a comma are skipped.
    std::vector<Step> expected = {
        {3, "RCPT TO: <hanako@example.jp>\r\n"},
        {3, "RCPT TO: <jiro@example.jp>\r\n"},
        {4, "RCPT TO: <saburo@example.jp>\r\n"},
        {5, "RCPT TO: <boss@example.jp>\r\n"},
        {5, "RCPT TO: <chief@example.jp>\r\n"},
        {7, "DATA\r\n"},
    };
    EXPECT_EQ(walk("Hanako <hanako@example.jp>,jiro@example.jp", "saburo@example.jp",
                   "boss@example.jp, Chief <chief@example.jp>"),
              expected);
}

TEST(RecipientWalk, EmptyListsAndEntriesArePassedOver) {
    struct Case {
        const char* to;
        const char* cc;
        const char* bcc;
        std::vector<Step> steps;
    };
    // A list without recipients never shows its code, so the walk goes from 3 straight to 5 or 7.
    // Null lists count as empty, and pieces that hold nothing or only a blank are skipped. With no
    // recipient at all DATA comes first; refusing such a mail is not the walk's task.
    const Case cases[] = {
        {"a@example.jp", "", "", {{3, "RCPT TO: <a@example.jp>\r\n"}, {7, "DATA\r\n"}}},
        {"a@example.jp", "", "b@example.jp",
         {{3, "RCPT TO: <a@example.jp>\r\n"}, {5, "RCPT TO: <b@example.jp>\r\n"}, {7, "DATA\r\n"}}},
        {"a@example.jp,,, ,b@example.jp,", nullptr, nullptr,
         {{3, "RCPT TO: <a@example.jp>\r\n"}, {3, "RCPT TO: <b@example.jp>\r\n"}, {7, "DATA\r\n"}}},
        {"", "", "", {{7, "DATA\r\n"}}},
        // A local name without "@" is a recipient too.
        {"taro", "", "", {{3, "RCPT TO: <taro>\r\n"}, {7, "DATA\r\n"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.to, c.cc, c.bcc), c.steps) << c.to;
    }
}

TEST(RecipientWalk, StaysAtDataOnceDone) {
    RecipientWalk recipients("a@example.jp", "", "");
    SmtpCommand command;
    EXPECT_EQ(recipients.next(command), 3);
    EXPECT_EQ(recipients.next(command), 7);
    // Further calls repeat DATA and do not start over, so the caller has to stop at code 7 itself.
    EXPECT_EQ(recipients.next(command), 7);
    EXPECT_EQ(command.view(), "DATA\r\n");
}

TEST(SmtpReplies, ByTheirFirstCharacters) {
    struct Case {
        const char* line;
        SmtpReply kind;
    };
    // "250-" and "250 " give the same kind, so finding the last line of a reply is a separate
    // matter. Temporary (421) and permanent (550) failures are both refusals, and a line too short
    // to hold a code is "other".
    const Case cases[] = {
        {"220 mail.example.jp ESMTP", SmtpReply::greeting},
        {"250 OK", SmtpReply::ok},
        {"250-PIPELINING", SmtpReply::ok},
        {"354 End data with <CR><LF>.<CR><LF>", SmtpReply::send_data},
        {"221 Bye", SmtpReply::closing},
        {"421 Service not available", SmtpReply::refusal},
        {"550 5.1.1 User unknown", SmtpReply::refusal},
        {"", SmtpReply::other},
        {"22", SmtpReply::other},
        {"334 VXNlcm5hbWU6", SmtpReply::auth_challenge},
        {"235 2.7.0 Authentication successful", SmtpReply::auth_accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_smtp_reply(c.line), c.kind) << c.line;
    }
}

}  // namespace
}  // namespace qavo

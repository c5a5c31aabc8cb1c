/*
 * Runs whole SMTP sessions against a fake server and compares three results: the commands and data
 * the server received, the page the browser received, and the sent-mail log. A test fills in the
 * mail with post(), changes the server's answers if needed and calls run(). Tests about timing
 * call connect() and start run_smtp_session on a thread of their own, so they can watch the
 * progress code, the request state and the user's busy flag while the session waits. A mail is
 * logged only after the server has accepted its data.
 */
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "http/mail_workers.h"
#include "unit/support/smtp_fixture.h"

namespace qavo {
namespace {

using Commands = std::vector<std::string>;

// Adds nothing to the shared fixture; the name groups the tests.
class SmtpSessionTest : public SmtpFixture {};

TEST_F(SmtpSessionTest, SendsEveryRecipientAndLogsTheAcceptedMail) {
    post("Hanako <hanako@example.jp>, jiro@example.jp", "Lunch", "See you at noon.\r\n", "saburo@example.jp",
         "shiro@example.jp");
    std::string page = run();
    // The server records the "." that ends the data as a command too, so the list shows that QUIT
    // waits until the mail is complete.
    EXPECT_EQ(server.commands(), (Commands{"HELO fake.test", "MAIL FROM: <taro@qavo.test>",
                                           "RCPT TO: <hanako@example.jp>", "RCPT TO: <jiro@example.jp>",
                                           "RCPT TO: <saburo@example.jp>", "RCPT TO: <shiro@example.jp>", "DATA",
                                           ".", "QUIT"}));
    std::string data = server.data();
    EXPECT_NE(data.find("\r\nTo: Hanako <hanako@example.jp>, jiro@example.jp\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\nCc: saburo@example.jp\r\n"), std::string::npos);
    // Bcc recipients get their RCPT commands, but the transmitted mail must not name them. The
    // sender's own page and log below do show them.
    EXPECT_EQ(data.find("Bcc"), std::string::npos);
    EXPECT_NE(data.find("\r\n\r\nSee you at noon.\r\n"), std::string::npos);

    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    // The angle brackets around an address are escaped while the address itself becomes a link, so
    // the two steps must not interfere with each other.
    EXPECT_EQ(page, "<html><head><title>" + text(135) + "</title></head><body><pre><font size=+1><center>" +
                        text(135) + "</font></center><hr>" + text(16) + ": Hanako &lt;" +
                        address_link("hanako@example.jp") + "&gt;, " + address_link("jiro@example.jp") +
                        "\r\nCc: " + address_link("saburo@example.jp") + "\r\nBcc: " +
                        address_link("shiro@example.jp") + "\r\n" + text(17) +
                        ": Lunch\r\n<hr>See you at noon.\r\n<hr>" + result_foot() + page_end());
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    // The flag has to be free again, or the user's next mail session would wait for it.
    EXPECT_EQ(user.busy_flag.load(), 0);

    std::string entry = log();
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the beginning of the entry.
    ASSERT_EQ(entry.rfind("Date: ", 0), 0u);
    EXPECT_EQ(entry.substr(6, 19), connection->date.view());
    // "Date: " takes 6 characters, the date 19 and CR LF 2, so the rest of the entry starts at 27.
    EXPECT_EQ(entry.substr(27),
              "Subject: Lunch\r\nFrom: Taro <taro@qavo.test>\r\nTo: Hanako <hanako@example.jp>, jiro@example.jp\r\n"
              "Cc: saburo@example.jp\r\nBcc: shiro@example.jp\r\n\nSee you at noon.\n.\n");
}

TEST_F(SmtpSessionTest, ResultPageShowsTheMailAsText) {
    // The file name carries markup as well: subject, text and attachment names are escaped on the
    // page, each through its own part of the output.
    attach("<b>.txt", "x");
    post("hanako@example.jp", "a <i> b", "<script>alert(1)</script> & more\r\n");
    std::string page = run();
    EXPECT_NE(page.find(text(17) + ": a &lt;i&gt; b\r\n<hr>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more\r\n<hr>" +
                        text(19) + ": &lt;b&gt;.txt\r\n<hr>" + result_foot() + page_end()),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(SmtpSessionTest, RefusedRecipientShowsTheServersWordsAndLogsNothing) {
    // A key is compared with the start of a command, so a full RCPT line changes the answer for
    // this recipient alone, while "RCPT" or "HELO" would cover every command of that kind.
    server.answers["RCPT TO: <nobody@example.jp>"] =
        "550 5.1.1 <nobody@example.jp>: Recipient address rejected: User unknown\r\n";
    post("hanako@example.jp, nobody@example.jp, jiro@example.jp", "s", "t\r\n");
    std::string page = run();
    // One refusal ends the attempt. The first recipient was already accepted, but without DATA no
    // mail goes out to anyone, and the third is never announced.
    EXPECT_EQ(server.commands(), (Commands{"HELO fake.test", "MAIL FROM: <taro@qavo.test>",
                                           "RCPT TO: <hanako@example.jp>", "RCPT TO: <nobody@example.jp>", "QUIT"}));
    EXPECT_EQ(page, error_page("550 5.1.1 &lt;nobody@example.jp&gt;: Recipient address rejected: User unknown") +
                        page_end());
    EXPECT_FALSE(log_exists());
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_EQ(user.busy_flag.load(), 0);
}

TEST_F(SmtpSessionTest, RefusalsAtEveryStep) {
    struct Case {
        const char* name;
        void (*arrange)(test_support::FakeSmtpServer&);
        const char* reply;
        Commands commands;
    };
    // Each case refuses one step later than the one before. A refused greeting leads to QUIT
    // without HELO, and in each case QUIT is still sent.
    const Case cases[] = {
        {"greeting", [](test_support::FakeSmtpServer& s) { s.greeting = "554 5.3.2 no service here\r\n"; },
         "554 5.3.2 no service here", {"QUIT"}},
        {"HELO", [](test_support::FakeSmtpServer& s) { s.answers["HELO"] = "501 5.5.2 bad name\r\n"; },
         "501 5.5.2 bad name", {"HELO fake.test", "QUIT"}},
        {"MAIL", [](test_support::FakeSmtpServer& s) { s.answers["MAIL"] = "451 4.3.0 try later\r\n"; },
         "451 4.3.0 try later", {"HELO fake.test", "MAIL FROM: <taro@qavo.test>", "QUIT"}},
        {"DATA", [](test_support::FakeSmtpServer& s) { s.answers["DATA"] = "554 5.5.1 no valid recipients\r\n"; },
         "554 5.5.1 no valid recipients", {"HELO fake.test", "MAIL FROM: <taro@qavo.test>", "RCPT TO: <hanako@example.jp>", "DATA", "QUIT"}},
    };
    for (const Case& c : cases) {
        // The server lives through all cases, so the answers of the previous case have to be put
        // back first.
        server.greeting = "220 fake.test\r\n";
        server.answers.clear();
        c.arrange(server);
        new_connection();
        post("hanako@example.jp", "s", "t\r\n");
        // The recorded commands pile up over the cases; only those after this count belong to the
        // current run.
        int before = static_cast<int>(server.commands().size());
        std::string page = run();
        Commands all = server.commands();
        EXPECT_EQ(Commands(all.begin() + before, all.end()), c.commands) << c.name;
        EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n") << c.name;
        EXPECT_EQ(page, error_page(c.reply) + page_end()) << c.name;
        EXPECT_FALSE(log_exists()) << c.name;
    }
}

TEST_F(SmtpSessionTest, MailRefusedAfterItsDataShowsTheResultThenTheErrorAndIsNotLogged) {
    server.data_answer = "550 5.7.1 Message content rejected\r\n";
    post("hanako@example.jp", "s", "t\r\n");
    std::string page = run();
    EXPECT_EQ(server.commands().back(), "QUIT");
    std::string result_end = result_foot();
    std::size_t after_result = page.find(result_end);
    ASSERT_NE(after_result, std::string::npos);
    // The result page is already out when the server judges the data, so it cannot be taken back.
    // The error follows it, and the missing log entry shows that the mail was not accepted.
    EXPECT_EQ(page.substr(after_result + result_end.size()),
              error_page("550 5.7.1 Message content rejected") + page_end());
    EXPECT_FALSE(log_exists());
}

TEST_F(SmtpSessionTest, RepliesOfSeveralLinesCountOnce) {
    // If every line of a reply counted, the session would send its next command too early and fall
    // out of step. Only the line with a blank after the code moves it on, and that line is the one
    // shown.
    server.greeting = "220-fake.test first line\r\n220 fake.test last line\r\n";
    server.answers["HELO"] = "250-fake.test\r\n250 PIPELINING\r\n";
    server.answers["RCPT TO: <nobody@example.jp>"] = "550-5.1.1 first part\r\n550 5.1.1 last part\r\n";
    post("nobody@example.jp", "s", "t\r\n");
    std::string page = run();
    EXPECT_EQ(server.commands(), (Commands{"HELO fake.test", "MAIL FROM: <taro@qavo.test>",
                                           "RCPT TO: <nobody@example.jp>", "QUIT"}));
    EXPECT_EQ(page, error_page("550 5.1.1 last part") + page_end());
}

TEST_F(SmtpSessionTest, ServerThatGoesAwaySaysSoOnThePage) {
    // The connection breaks after a recipient, after DATA and after the finished mail, so the loss
    // is noticed in three different waiting states.
    for (const char* step : {"RCPT", "DATA", "."}) {
        server.close_at = step;
        new_connection();
        post("hanako@example.jp", "s", "t\r\n");
        std::string page = run();
        std::string failed = text(117);
        failed.replace(failed.find("%s"), 2, "SMTP");
        std::string end = "\r\n<font size=+1><center>" + failed + "</center></font>\r\n<center>" + bars() +
                          settings_bar() + "</center></body></html>";
        // Keeps the subtraction below from wrapping around when the page is too short.
        ASSERT_GE(page.size(), end.size()) << step;
        // Only the end is compared, because the page may already hold other output, depending on
        // how far the session got.
        EXPECT_EQ(page.substr(page.size() - end.size()), end) << step;
        EXPECT_EQ(get_request_state(*connection), request_state::finished) << step;
        EXPECT_EQ(user.busy_flag.load(), 0) << step;
        EXPECT_FALSE(log_exists()) << step;
    }
}

TEST_F(SmtpSessionTest, AServerThatSaysGoodbyeBeforeTheMailIsSentSaysSoOnThePage) {
    server.answers["RCPT"] = "221 2.0.0 Bye\r\n";
    post("hanako@example.jp", "s", "t\r\n");
    std::string page = run();
    // No QUIT follows, since a 221 means that the server is closing. To the user it is the same
    // failure as a broken connection.
    EXPECT_EQ(server.commands().back(), "RCPT TO: <hanako@example.jp>");
    std::string failed = text(117);
    failed.replace(failed.find("%s"), 2, "SMTP");
    EXPECT_EQ(page.rfind("\r\n<font size=+1><center>" + failed + "</center></font>", 0), 0u) << page;
    EXPECT_FALSE(log_exists());
}

TEST_F(SmtpSessionTest, HoldsTheBusyFlagFromStartToEnd) {
    post("hanako@example.jp", "s", "t\r\n");
    user.busy_flag = 1;  // a POP3 session of the same user runs
    // The server holds back its greeting, which keeps the session in its first waiting state long
    // enough to be observed.
    server.silent = true;
    connect();
    std::thread worker([this] { run_smtp_session(*connection); });
    // Gives the worker time to do something wrong: while another session owns the flag, it must
    // neither advance nor write to the browser.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.sessions(), 1);  // connected by the state machine
    EXPECT_EQ(connection->progress_code.load(), 0);
    EXPECT_TRUE(sink.text.empty());
    user.busy_flag = 0;  // the POP3 session ends
    // The worker claims the flag, then moves on to wait for the greeting:
    // wait for both, since a loaded machine may run the test between them.
    for (int i = 0; i < 400 && (user.busy_flag.load() == 0 || connection->progress_code.load() != 1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(user.busy_flag.load(), 1);  // claimed by the send
    EXPECT_EQ(connection->progress_code.load(), 1);
    server.speak();
    // The log and the flag may only be checked once the worker has ended.
    worker.join();
    EXPECT_EQ(user.busy_flag.load(), 0);
    EXPECT_EQ(server.commands().back(), "QUIT");
    EXPECT_TRUE(log_exists());
}

TEST_F(SmtpSessionTest, StopsWithoutAWordWhenTheResponseWasEndedFromOutside) {
    post("hanako@example.jp", "s", "t\r\n");
    server.silent = true;
    connect();
    std::thread worker([this] { run_smtp_session(*connection); });
    // Code 1 means that the session owns the busy flag and waits for the greeting. The loop gives
    // up after 200 * 5 ms, about a second.
    for (int i = 0; i < 200 && connection->progress_code.load() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the state changes, so that a farewell or error text added afterwards would show
    // up as a difference.
    std::string written = sink.text;
    set_request_state(*connection, request_state::finished);  // the 30-second rule
    worker.join();
    EXPECT_EQ(sink.text, written);
    // An early end must release the flag too, as this session had claimed it.
    EXPECT_EQ(user.busy_flag.load(), 0);
    server.speak();
    EXPECT_FALSE(log_exists());
}

TEST_F(SmtpSessionTest, GivesUpWaitingForTheBusyFlagWhenTheResponseEnds) {
    post("hanako@example.jp", "s", "t\r\n");
    user.busy_flag = 1;
    connect();
    std::thread worker([this] { run_smtp_session(*connection); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The session never got the flag, so on leaving it must not clear it; doing so would let a
    // third session in beside the owner. It also sends nothing, not even QUIT.
    set_request_state(*connection, request_state::finished);
    worker.join();
    EXPECT_TRUE(sink.text.empty());
    EXPECT_EQ(user.busy_flag.load(), 1);  // still the other session's
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(SmtpSessionTest, AttachmentsAreSentInBlocksAndDeleted) {
    std::string picture(10000, '\0');
    // The pattern repeats every 256 bytes, and 2736 is not a multiple of 256, so two neighbouring
    // blocks differ. A block sent twice or left out would be noticed.
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<char>(i * 7 + 3);
    }
    std::string first = attach("写真.jpg", picture);
    // The last line has no line end, so the closing boundary must bring its own line break.
    std::string second = attach("notes.txt", "line 1\r\nline 2");
    post("hanako@example.jp", "Photos", "Two files.\r\n");
    std::string page = run();
    // The stored attachments are removed once the mail has gone out; only their names remain on
    // the page and in the log.
    EXPECT_FALSE(std::filesystem::exists(work.path() / first));
    EXPECT_FALSE(std::filesystem::exists(work.path() / second));

    std::string data = server.data();
    EXPECT_NE(data.find("Content-Type: multipart/mixed; boundary=\"QAVOBOUNDARY\"\r\n"), std::string::npos);
    // Four blocks: three of 2736 bytes (48 lines of 76 characters each) and
    // one of 1792.
    std::string encoded(base64_encoded_length(2736), '\0');
    // A block can be encoded by itself because 2736 is a multiple of 3 and needs no padding: 2736
    // / 3 * 4 = 3648 characters, which is 48 full lines of 76.
    base64_encode(encoded.data(), picture.data() + 2736, 2736);
    std::string second_block;
    for (std::size_t at = 0; at < encoded.size(); at += 76) {
        second_block += encoded.substr(at, 76) + "\r\n";
    }
    EXPECT_NE(data.find("\r\n" + second_block), std::string::npos);
    EXPECT_NE(data.find("\r\n--QAVOBOUNDARY--\r\n"), std::string::npos);
    EXPECT_NE(page.find(text(19) + ": 写真.jpg\r\n" + text(19) + ": notes.txt\r\n<hr>"), std::string::npos);
    EXPECT_NE(log().find("\r\nX-Files: 写真.jpg\nX-Files: notes.txt\n\nTwo files.\n.\n"), std::string::npos);
}

TEST_F(SmtpSessionTest, BrowserGetsABlankAfterEveryHundredBlocks) {
    // One byte beyond 100 full blocks makes 101, so exactly one blank is due. It reaches the
    // browser before the page does, as the result is written after the attachments.
    attach("big.bin", std::string(100 * 2736 + 1, 'x'));
    post("hanako@example.jp", "s", "t\r\n");
    std::string page = run();
    EXPECT_EQ(page.rfind(" <html><head><title>" + text(135), 0), 0u) << page.substr(0, 40);
}

TEST_F(SmtpSessionTest, JapaneseMailIsSentInJisAndLoggedInShiftJis) {
    post("hanako@example.jp", "会議の件", "明日の会議は十時からです。\r\n");
    std::string page = run();
    std::string data = server.data();
    EXPECT_NE(data.find("Subject: =?ISO-2022-JP?B?"), std::string::npos);
    EXPECT_NE(data.find("charset=ISO-2022-JP"), std::string::npos);
    // This escape sequence switches ISO-2022-JP to two-byte characters. The subject is base64
    // encoded, so a match must come from the text.
    EXPECT_NE(data.find("\x1b$B"), std::string::npos);
    // Page and log get the characters in the encoding of the literals here; only the transmitted
    // mail is converted.
    EXPECT_NE(page.find(text(17) + ": 会議の件\r\n<hr>明日の会議は十時からです。\r\n<hr>"), std::string::npos);
    EXPECT_NE(log().find("Subject: 会議の件\r\n"), std::string::npos);
    EXPECT_NE(log().find("\n\n明日の会議は十時からです。\n.\n"), std::string::npos);
}

TEST_F(SmtpSessionTest, AnAnswerCarriesTheReplyContext) {
    // The context of the answered mail is kept with the user and not in the posted form, so it has
    // to be set before the session builds the header.
    user.reply_message_id = "<m1@example.jp>";
    user.reply_references = "<m0@example.jp> <m1@example.jp>";
    post("hanako@example.jp", "Re: lunch", "ok\r\n");
    run();
    std::string data = server.data();
    EXPECT_NE(data.find("\r\nIn-Reply-To: <m1@example.jp>\r\nReferences: <m0@example.jp> <m1@example.jp>\r\n"),
              std::string::npos);
}

TEST_F(SmtpSessionTest, LentToTheStateMachine) {
    MailWorkers workers;
    lend_smtp_session(workers);
    // The state machine calls the session through this pointer, so checking the address is enough
    // and no session has to run.
    EXPECT_EQ(workers.smtp, &run_smtp_session);
}

}  // namespace
}  // namespace qavo

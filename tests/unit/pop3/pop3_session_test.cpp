// Whole POP3 sessions against a small POP3 server on loopback: the login
// dialogues, the commands each request sends, the error pages, the busy
// flag, the ends of a session, and the hand-over of RETR lines.
#include "pop3/pop3_session.h"
#include "pop3/pop3_worker.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/user_record.h"
#include "http/response_writer.h"
#include "mail/busy_flag.h"
#include "mail/mail_list_cache.h"
#include "pop3/retr_handlers.h"
#include "unit/support/pop3_fixture.h"

namespace qavo {
namespace {

using Commands = std::vector<std::string>;

class Pop3SessionTest : public Pop3Fixture {};

// A list request costs one TOP per message with zero body lines, so only headers are fetched. No
// CAPA is asked for a mailbox of one message; the tests with several TOP or DELE commands to send
// do expect it.
TEST_F(Pop3SessionTest, UserAndPassLoginForTheList) {
    std::string page = list();
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "STAT", "LIST", "TOP 1 0", "QUIT"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + list_foot() + page_end());
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_EQ(user.busy_flag.load(), 0);
}

// What the mail server receives of held sends: nothing until the outermost
// hold is released, then everything in one piece; a dropped inner hold
// takes only its own commands with it.
TEST_F(Pop3SessionTest, HeldSendsNestAndADropForgetsOnlyItsOwn) {
    // new_connection() only prepares the connection. No session is run here, so the test can drive
    // the sending methods by hand.
    new_connection(request_state::mail_list);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(connection->mail_socket);
    // The session writes into one end of a local socket pair, and the test reads the other end as
    // the mail server would.
    connection->mail_socket = ends[0];
    // MSG_DONTWAIT makes a read with nothing pending fail at once instead of blocking. That
    // failure, like a closed peer, gives an empty string, so "nothing sent yet" can be checked as
    // "".
    auto received = [&] {
        char bytes[256];
        ssize_t n = ::recv(ends[1], bytes, sizeof bytes, MSG_DONTWAIT);
        return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
    };
    Pop3Session session(*connection);
    session.hold_sends();
    session.send("TOP 1 0\r\n");
    session.hold_sends();
    session.send("QUIT\r\n");
    // Drops QUIT together with the inner hold. TOP 1 0 belongs to the outer hold and stays queued.
    session.drop_held_sends();
    session.hold_sends();
    session.send("TOP 2 0\r\n");
    // Releasing an inner hold sends nothing by itself. TOP 2 0 moves behind TOP 1 0 and waits for
    // the outer release.
    session.release_sends();
    EXPECT_EQ(received(), "");  // the outer hold is still open
    session.release_sends();
    EXPECT_EQ(received(), "TOP 1 0\r\nTOP 2 0\r\n");
    session.send("TOP 3 0\r\n");  // no hold: at once
    EXPECT_EQ(received(), "TOP 3 0\r\n");
    session.hold_sends();
    session.send("DELE 1\r\n");
    session.drop_held_sends();  // the outermost: nothing is left to send
    session.release_sends();    // without a hold it changes nothing
    session.send("STAT\r\n");
    EXPECT_EQ(received(), "STAT\r\n");
    // The test closes both ends itself, so the connection must not keep the number of a closed
    // descriptor.
    connection->mail_socket = -1;
    ::close(ends[0]);
    ::close(ends[1]);
}

// With may_change_apop_flag set, the user's own apop_flag decides the login. APOP carries name and
// digest in one command, so the session has five commands where USER and PASS make six.
TEST_F(Pop3SessionTest, ApopLoginWhereTheUserChoosesIt) {
    settings().may_change_apop_flag = true;
    user.apop_flag = 1;
    std::string page = list();
    Commands sent = server.commands();
    // The lines below index and slice this list, so a wrong count has to stop the test here.
    ASSERT_EQ(sent.size(), 5u);
    // The fake server checks the digest of its greeting's timestamp and the password.
    EXPECT_EQ(sent[0].substr(0, 10), "APOP taro ");
    // The first command holds a digest and is compared only up to the user name; the rest must
    // match exactly.
    EXPECT_EQ(Commands(sent.begin() + 1, sent.end()), (Commands{"STAT", "LIST", "TOP 1 0", "QUIT"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + list_foot() + page_end());
}

// Once users may not change the setting, fixed_apop_flag wins over the user's value: the user has
// 0 here and APOP is still used. The STAT that follows shows that the login was accepted.
TEST_F(Pop3SessionTest, ApopByTheAdministratorsFixedValue) {
    settings().may_change_apop_flag = false;
    settings().fixed_apop_flag = 1;
    user.apop_flag = 0;
    list();
    EXPECT_EQ(server.commands()[0].substr(0, 5), "APOP ");
    EXPECT_EQ(server.count_of("STAT"), 1);
}

// A refused PASS ends the dialogue with QUIT, before any STAT. The response is still 200 OK with
// the error in the page, and the server's own words appear there without their -ERR.
TEST_F(Pop3SessionTest, WrongPasswordOnTheListNamesTheLogin) {
    user.password = "wrong";
    std::string page = list();
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS wrong", "QUIT"}));
    EXPECT_TRUE(headers().rfind("HTTP/1.0 200 OK\r\n", 0) == 0);
    EXPECT_EQ(page,
              "<html><body><pre><center><font size=+1><pre>"
              "POP3 サーバーにログインできませんでした。\r\nID や パスワードが違うか、すでにログインしています。\r\n</pre>"
              "</font><br>エラーメッセージ<br>[AUTH] Authentication failed.\r\n<center>" +
                  bars() + settings_bar() + "</center>" + page_end());
}

// The same refusal as in the list test gets a general heading here: the hint about a wrong ID or
// password belongs to the list request. The server's words and the bars below are alike in both.
TEST_F(Pop3SessionTest, WrongPasswordOnAMessageIsAnErrorOfItsOwn) {
    user.password = "wrong";
    std::string page = run(request_state::one_message, 1);
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS wrong", "QUIT"}));
    EXPECT_EQ(page, "<html><body><pre><center><font size=+1>エラー発生<br></font><br>エラーメッセージ<br>"
                    "[AUTH] Authentication failed.\r\n<center>" +
                        bars() + settings_bar() + "</center>" + page_end());
}

// A single message is fetched by RETR directly after the login, without STAT or LIST. When it is
// refused, the page offers a link back to the list, which the page for a refused DELE does not
// have.
TEST_F(Pop3SessionTest, RefusedRetrNamesTheMessageAndLinksTheList) {
    std::string page = run(request_state::one_message, 7);
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 7", "QUIT"}));
    // The status line went out before RETR; the error page follows it.
    EXPECT_EQ(page, "<html><body><pre><center><font size=+1>指定されたメールが POP3 サーバー上に存在しません<br>"
                    "</font><br>エラーメッセージ<br>There's no message 7.\r\n<center><a href=\"/mail/index.html" +
                        std::string(kSuffix) + "\">受信メール一覧</a>" + bars() + settings_bar() + "</center>" +
                        page_end());
    // The first and the last match are at the same place, so the error page did not send a second
    // status line.
    EXPECT_EQ(sink.text.find("HTTP/1.0 200 OK"), sink.text.rfind("HTTP/1.0 200 OK"));
}

// The text of an -ERR answer is put into an HTML page, so its markup characters must come out as
// entities. "<b>busy</b> & gone" becomes "&lt;b&gt;busy&lt;/b&gt; &amp; gone".
TEST_F(Pop3SessionTest, ServerWordsAreEscaped) {
    server.refusals["STAT"] = "-ERR <b>busy</b> & gone";
    std::string page = list();
    EXPECT_NE(page.find("<br>&lt;b&gt;busy&lt;/b&gt; &amp; gone\r\n"), std::string::npos);
    EXPECT_EQ(page.find("<b>busy"), std::string::npos);
}

TEST_F(Pop3SessionTest, RefusedListOrTopIsAnErrorAfterTheRowsWritten) {
    server.add_simple(2, "second");
    // The key picks out one message: TOP 1 0 is answered normally and TOP 2 0 is refused.
    server.refusals["TOP 2"] = "-ERR no top";
    std::string page = list();
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "STAT", "CAPA", "LIST", "TOP 1 0", "TOP 2 0", "QUIT"}));
    // Row 1 has already been written when the refusal is read and cannot be taken back. The error
    // page, with its own html and body tags, is therefore appended behind it, and the list foot is
    // left out.
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") +
                        "<html><body><pre><center><font size=+1>エラー発生<br></font><br>エラーメッセージ<br>"
                        "no top\r\n<center>" +
                        bars() + settings_bar() + "</center>" + page_end());
    EXPECT_EQ(sink.text.find("HTTP/1.0 200 OK"), sink.text.rfind("HTTP/1.0 200 OK"));
}

// The language has to be set between new_connection() and the run, so this test does both steps
// itself instead of calling list().
TEST_F(Pop3SessionTest, EnglishConnection) {
    user.password = "wrong";
    new_connection(request_state::mail_list);
    connection->language = Language::english;
    run_pop3_session(*connection);
    EXPECT_NE(body().find("<pre>Could not log in to the POP3 server.\r\nID or password is wrong or you are already "
                          "logged in.\r\n</pre></font><br>Error message<br>"),
              std::string::npos);
}

// When STAT reports no messages the session goes straight to QUIT, since LIST and TOP would have
// nothing to fetch. An empty mailbox still counts as a list that was made, so list_time is set.
TEST_F(Pop3SessionTest, EmptyMailboxSendsNoList) {
    server.messages.clear();
    std::string page = list();
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "STAT", "QUIT"}));
    EXPECT_EQ(page, "<html><head><title>Taro さんの受信メール一覧</title></head><body><pre><center>"
                    "<font size=+1>受信メールはありません</font>" +
                        bars() + settings_bar() + "</center>" + page_end());
    EXPECT_NE(user.list_time.load(), 0);
}

TEST_F(Pop3SessionTest, DeletingTicksThenListing) {
    for (int id = 2; id <= 5; ++id) {
        server.add_simple(id, "mail " + std::to_string(id));
    }
    // This first run fills the list cache with all five messages; the second run depends on it.
    list();
    ASSERT_EQ(list_cache_count(user), 5u);
    server.forget_commands();
    // The ticked messages arrive as message numbers, each followed by a comma.
    std::string page = run(request_state::delete_then_list, 0, "3,5,");
    // Two deletions are announced by CAPA, and no TOP follows LIST because the remaining rows come
    // from the cache.
    EXPECT_EQ(server.commands(),
              (Commands{"USER taro", "PASS secret", "CAPA", "DELE 3", "DELE 5", "STAT", "LIST", "QUIT"}));
    EXPECT_EQ(connection->deletions, 2);
    // Both entries were gone before the list was built; the rest came from
    // the cache, numbered again.
    EXPECT_EQ(server.message_count(), 3u);
    // Messages 1, 2 and 4 are left and take the places 1, 2 and 3. In simple_row(3, 4, ...) the
    // row is therefore third while its text still belongs to the former message 4.
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 2, "mail 2") +
                        simple_row(3, 4, "mail 4") + list_foot() + page_end());
}

// The list is cut at its commas: "x\r\nQUIT" and the empty piece are skipped, and "2 " gives DELE
// 2 in spite of its blank. Text copied unchecked would carry its line end to the mail server and
// start a command of its own.
TEST_F(Pop3SessionTest, OnlyNumbersOfTheDeleteListBecomeCommands) {
    server.add_simple(2, "second");
    run(request_state::delete_then_list, 0, "x\r\nQUIT,,2 ,");
    EXPECT_EQ(server.commands(),
              (Commands{"USER taro", "PASS secret", "DELE 2", "STAT", "LIST", "TOP 1 0", "QUIT"}));
    server.forget_commands();
    // A number of ten digits gives no DELE at all, neither whole nor cut short.
    run(request_state::delete_then_list, 0, "1234567890,");
    EXPECT_EQ(server.count_of("DELE"), 0);
}

// The first refused DELE ends the work: QUIT follows at once, no STAT or LIST is sent, and the
// error page takes the place of the list.
TEST_F(Pop3SessionTest, RefusedDeleNamesTheMessage) {
    std::string page = run(request_state::delete_then_list, 0, "9,");
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "DELE 9", "QUIT"}));
    EXPECT_EQ(page, "<html><body><pre><center><font size=+1>指定されたメールが POP3 サーバー上に存在しません<br>"
                    "</font><br>エラーメッセージ<br>Message is already deleted.\r\n<center>" +
                        bars() + settings_bar() + "</center>" + page_end());
}

// The server closes right after its greeting, so the login gets no answer. The browser must still
// receive a complete page, the state must reach finished, and the busy flag must be free for the
// user's next session.
TEST_F(Pop3SessionTest, ServerGoneDuringTheLoginStillGivesAPage) {
    server.close_after_greeting = true;
    list();
    EXPECT_TRUE(headers().rfind("HTTP/1.0 200 OK\r\n", 0) == 0);
    EXPECT_EQ(body(), "<html><body><pre>\r\n<font size=+1><center>POP3 サーバーに接続中にエラーが発生しました"
                      "</center></font>\r\n<center>" +
                          bars() + settings_bar() + "</center></body></html>");
    EXPECT_EQ(user.busy_flag.load(), 0);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

// If the connection cannot be made, the session writes nothing and leaves the request state as it
// was, with 20 in progress_code. Output or a finished state here would stop the caller from
// writing a page of its own.
TEST_F(Pop3SessionTest, ConnectFailureLeavesThePageToTheStateMachine) {
    new_connection(request_state::mail_list);
    sockaddr_in nowhere = server.address();
    nowhere.sin_port = 0;  // nobody listens on port 0
    connection->server_address = nowhere;
    run_pop3_session(*connection);
    EXPECT_EQ(connection->progress_code.load(), 20);
    EXPECT_EQ(get_request_state(*connection), request_state::mail_list);
    EXPECT_TRUE(sink.text.empty());
    EXPECT_EQ(user.busy_flag.load(), 0);
}

// The state is already finished when the session starts, so not even a status line may be written,
// and the busy flag must not stay claimed.
TEST_F(Pop3SessionTest, AResponseEndedFromOutsideGetsNothingMore) {
    new_connection(request_state::finished);
    run_pop3_session(*connection);
    EXPECT_TRUE(sink.text.empty());
    EXPECT_EQ(user.busy_flag.load(), 0);
}

TEST_F(Pop3SessionTest, TheSessionStartsWithTheAttachmentsOfTheLastMessageRemoved) {
    work.put("temp/taro/picture.jpg", "jpeg");
    work.put("temp/taro/keep.txt", "other file");
    user.attachment_file_names[0] = "picture.jpg";
    // Followed from temp/taro, this name leads to temp/escape.txt. The slot is cleared like the
    // others, but the file outside the user's directory must stay.
    user.attachment_file_names[3] = "../escape.txt";
    work.put("temp/escape.txt", "outside");
    user.attachment_slot_counter = 1;
    user.attachment_in_use[0].store(1);
    user.reply_message_id = "<old@x>";
    user.reply_references = "<older@x>";
    list();
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp/taro/picture.jpg"));
    // This file is in the user's directory but in no slot. Removal goes by the recorded names and
    // does not empty the directory.
    EXPECT_TRUE(std::filesystem::exists(work.path() / "temp/taro/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "temp/escape.txt"));
    EXPECT_EQ(user.attachment_slot_counter, 0);
    EXPECT_TRUE(user.attachment_file_names[0].empty() && user.attachment_file_names[3].empty());
    EXPECT_EQ(user.attachment_in_use[0].load(), 0);
    EXPECT_TRUE(user.reply_message_id.empty() && user.reply_references.empty());
}

TEST_F(Pop3SessionTest, ASecondSessionOfTheUserWaitsForTheFirst) {
    ASSERT_TRUE(claim_busy_flag(user, nullptr, nullptr));  // a first session runs
    std::atomic<bool> done{false};
    std::thread second([this, &done] {
        list();
        done = true;
    });
    // The pause gives the second session time to do something it should not. It must neither
    // finish nor log in while the flag is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(server.count_of("USER"), 0);
    release_busy_flag(user);
    // Joining comes before the checks, so that the second session has ended and its results are
    // complete.
    second.join();
    EXPECT_EQ(server.count_of("QUIT"), 1);
    EXPECT_EQ(user.busy_flag.load(), 0);
}

// The page ends when QUIT is answered: a page after deletions shows them
// applied (the server applies them when it answers QUIT).
TEST_F(Pop3SessionTest, APageAfterDeletionsEndsOnlyWhenQuitIsAnswered) {
    server.add_simple(2, "second");
    server.add_simple(3, "third");
    // This run sends a QUIT of its own, so the count of 2 awaited below is reached by the second
    // session. It must also come before quit_answer_held is set, as its page would otherwise wait
    // for an answer too.
    list();
    server.quit_answer_held = true;
    std::thread session([this] { run(request_state::delete_then_list, 0, "2,"); });
    // Waits until QUIT has arrived, for at most 5000 rounds of a millisecond, so that a session
    // that never sends it fails the test instead of hanging it.
    for (int i = 0; i < 5000 && server.count_of("QUIT") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.count_of("QUIT"), 2);
    // QUIT is out but unanswered. The pause leaves room for a session that would end its page too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(get_request_state(*connection), request_state::finished);
    server.quit_answer_held = false;
    session.join();
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_EQ(server.message_count(), 2u);
    // Message 3 is in second place once message 2 is gone.
    EXPECT_NE(body().find(simple_row(2, 3, "third")), std::string::npos);
}

TEST_F(Pop3SessionTest, AWaitingSessionHoldsNoConnectionToTheServer) {
    // Twenty browsers of one user queue their sessions behind each other;
    // the mail server must not see twenty idle connections meanwhile.
    ASSERT_TRUE(claim_busy_flag(user, nullptr, nullptr));
    std::thread second([this] { list(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Not even a connection may exist yet: the session claims the flag first and connects
    // afterwards.
    EXPECT_EQ(server.sessions(), 0);
    release_busy_flag(user);
    second.join();
    EXPECT_EQ(server.sessions(), 1);
    EXPECT_EQ(server.count_of("QUIT"), 1);
}

// The session gets the flag only after a wait and then fails to connect, so it has to give the
// flag back on this path as well. Otherwise the user's later sessions would wait for a session
// that is gone.
TEST_F(Pop3SessionTest, AConnectFailureAfterTheWaitLeavesTheFlagFree) {
    new_connection(request_state::mail_list);
    sockaddr_in nowhere = server.address();
    nowhere.sin_port = 0;
    connection->server_address = nowhere;
    ASSERT_TRUE(claim_busy_flag(user, nullptr, nullptr));
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release_busy_flag(user);
    });
    run_pop3_session(*connection);
    later.join();
    EXPECT_EQ(connection->progress_code.load(), 20);
    EXPECT_EQ(user.busy_flag.load(), 0);
    // Claiming the flag anew shows that it is really usable, beyond its value being 0.
    EXPECT_TRUE(claim_busy_flag(user, nullptr, nullptr));
    release_busy_flag(user);
}

// While it waits, a session must keep looking at its request state. Here the response is ended
// after 50 ms, and the session returns without a login, without output, and without touching a
// flag it never owned.
TEST_F(Pop3SessionTest, AWaitingSessionWhoseResponseEndedGivesUp) {
    ASSERT_TRUE(claim_busy_flag(user, nullptr, nullptr));
    new_connection(request_state::mail_list);
    std::thread ender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        set_request_state(*connection, request_state::finished);
    });
    run_pop3_session(*connection);
    ender.join();
    EXPECT_EQ(server.count_of("USER"), 0);
    EXPECT_TRUE(sink.text.empty());
    EXPECT_EQ(user.busy_flag.load(), 1);  // still the first session's
    release_busy_flag(user);
}

// The browser gets the whole page in order and sees its end from the
// session itself, without waiting for the reader thread.
TEST_F(Pop3SessionTest, ThePageReachesTheBrowserSocketWholeAndInOrderAndThenItsEnd) {
    for (int id = 2; id <= 60; ++id) {
        server.add_simple(id, "mail " + std::to_string(id));
    }
    std::string through_sink = list();
    // Without this the second session would take its rows from the cache. Both runs should fetch
    // the sixty messages from the server and write the same page.
    discard_list_cache(user);
    new_connection(request_state::mail_list);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    connection->browser_socket = pair[0];
    // The output is given the address of the field, not the descriptor's value, so a socket put
    // into the field later is the one it uses.
    connection->output.attach_socket(&connection->browser_socket);
    std::string received;
    bool end_seen = false;
    std::thread browser([&] {
        char buffer[65536];
        pollfd wait{pair[1], POLLIN, 0};
        // Each wait is limited to five seconds, so a session that never closes the stream leaves
        // end_seen false instead of blocking the join.
        while (::poll(&wait, 1, 5000) == 1) {
            ssize_t n = ::recv(pair[1], buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Zero means the peer ended the stream in order; a negative result is an error and
                // does not count as the end.
                end_seen = n == 0;
                return;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    run_pop3_session(*connection);
    browser.join();
    EXPECT_TRUE(end_seen);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    // The page starts behind the first empty line, and the 4 skips its "\r\n\r\n".
    std::string body = received.substr(received.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, list_head() + [&] {
        std::string rows;
        for (int p = 1; p <= 60; ++p) rows += simple_row(p, p, p == 1 ? "first" : "mail " + std::to_string(p));
        return rows;
    }() + list_foot() + page_end());
    EXPECT_EQ(through_sink.size(), body.size());

    // After the session the connection writes straight to its socket again.
    int second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    connection->browser_socket = second[0];
    connection->output.send("after");
    // Zero-filled, so the five bytes received are followed by a terminator and can be compared as
    // a string.
    char after[8] = {};
    EXPECT_EQ(::recv(second[1], after, sizeof after, MSG_DONTWAIT), 5);
    EXPECT_STREQ(after, "after");
    for (int fd : {pair[0], pair[1], second[0], second[1]}) {
        ::close(fd);
    }
    connection->browser_socket = -1;
}

// --- the RETR reply handed to the message view -----------------------------

struct Recorded {
    // What the handlers were given, in order of arrival: lines without their line ends, and how
    // often the end of the reply was reported.
    std::vector<std::string> headers, body;
    int ends = 0;
};
// The handlers are lambdas without captures and reach the record through this global. The
// fixture's constructor empties it, so nothing is left from an earlier test.
Recorded g_recorded;

// Puts recording handlers in the place of the message view's. retr_handlers() gives access to
// shared handlers, so the destructor sets them back to a default RetrHandlers for the tests that
// run later.
class MessageHandOverTest : public Pop3Fixture {
protected:
    MessageHandOverTest() {
        g_recorded = Recorded{};
        RetrHandlers& reader = retr_handlers();
        reader.header_line = [](Pop3Session& session, std::string_view line) {
            g_recorded.headers.emplace_back(line);
            // The empty line ends the header. The handler itself has to clear reading_headers; the
            // lines that follow then go to body_line.
            if (line.empty()) {
                session.connection.reading_headers = 0;
            }
        };
        reader.body_line = [](Pop3Session&, std::string_view line) { g_recorded.body.emplace_back(line); };
        // The session sends no QUIT on its own after a complete message: the handler for the end
        // of the reply has to call quit().
        reader.reply_end = [](Pop3Session& session) {
            ++g_recorded.ends;
            session.quit();
        };
    }
    ~MessageHandOverTest() override { retr_handlers() = RetrHandlers{}; }
};

// POP3 puts an extra dot before each line that begins with one, since a lone dot ends the reply.
// The handlers must get the lines as stored: "." stays a body line and "..two" keeps both dots.
// "=2E..qp" does not begin with a dot and arrives undecoded.
TEST_F(MessageHandOverTest, HeaderAndBodyLinesWithDotStuffingUndone) {
    server.messages.clear();
    server.add_message("Subject: s\r\n.hidden: x", "-ERR is text here\r\n.\r\n..two\r\n=2E..qp\r\nend\r\n");
    run(request_state::one_message, 1);
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 1", "QUIT"}));
    EXPECT_EQ(g_recorded.headers, (std::vector<std::string>{"Subject: s", ".hidden: x", ""}));
    EXPECT_EQ(g_recorded.body, (std::vector<std::string>{"-ERR is text here", ".", "..two", "=2E..qp", "end"}));
    EXPECT_EQ(g_recorded.ends, 1);
    EXPECT_TRUE(headers().rfind("HTTP/1.0 200 OK\r\n", 0) == 0);
    EXPECT_EQ(body(), page_end());
}

// Only the first line of the reply is the server's: a header line that
// begins like an answer is handed on as a header line.
TEST_F(MessageHandOverTest, HeaderLinesLikeAnswersAreHandedOnAsHeaderLines) {
    server.messages.clear();
    server.add_message("Subject: s\r\n-ERR not an answer\r\n+OK nor this", "-ERR nor here\r\n+OK\r\n");
    run(request_state::one_message, 1);
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 1", "QUIT"}));
    EXPECT_EQ(g_recorded.headers, (std::vector<std::string>{"Subject: s", "-ERR not an answer", "+OK nor this", ""}));
    EXPECT_EQ(g_recorded.body, (std::vector<std::string>{"-ERR nor here", "+OK"}));
    EXPECT_EQ(g_recorded.ends, 1);
    EXPECT_EQ(body(), page_end());
}

TEST_F(MessageHandOverTest, TheTextFileRequestBeginsNoPageBeforeTheMessage) {
    // For a text file the handler begins the response itself, with the download status. If the
    // session had begun a page after RETR, the Content-Disposition header could no longer be sent.
    retr_handlers().reply_end = [](Pop3Session& session) {
        session.begin_page(kStatusDownload);
        session.quit();
    };
    run(request_state::message_as_text, 1);
    EXPECT_NE(headers().find("Content-Disposition: attachment\r\n"), std::string::npos);
    EXPECT_EQ(body(), "");  // no page end for a text file
}

TEST_F(MessageHandOverTest, TheTextFileEndsWithTheCollectedHeadersWhenShown) {
    // The user's header_flag counts only while users may change it, so both settings are needed.
    settings().may_change_header_flag = true;
    user.header_flag = 1;
    retr_handlers().header_line = [](Pop3Session& session, std::string_view line) {
        if (line.empty()) {
            session.connection.reading_headers = 0;
        } else {
            // The handler only collects the header lines. The session writes them out at the end,
            // each closed by "\n".
            session.headers.add_line(line);
        }
    };
    retr_handlers().reply_end = [](Pop3Session& session) {
        session.begin_page(kStatusDownload);
        session.quit();
    };
    run(request_state::message_as_text, 1);
    EXPECT_EQ(body(), "Subject: first\nDate: Tue, 5 Mar 2002 10:20:01 +0900\nFrom: sender1@example.test\n"
                      "Message-Id: <m1@example.test>\n");
}

// The stream breaks off before the closing dot, so reply_end is never called and cannot end the
// page. The session has to do it: page end, finished state and free busy flag.
TEST_F(MessageHandOverTest, ServerGoneInTheMiddleOfTheMessageEndsThePage) {
    server.messages.clear();
    server.add_message("Subject: s", "line 1\r\nline 2\r\nline 3\r\n");
    server.close_in_retr_after = 3;  // "Subject: s", "", "line 1"
    run(request_state::one_message, 1);
    EXPECT_EQ(g_recorded.body, (std::vector<std::string>{"line 1"}));
    EXPECT_EQ(g_recorded.ends, 0);
    EXPECT_EQ(body(), page_end());
    EXPECT_EQ(user.busy_flag.load(), 0);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

// Message 4 does not exist, so RETR is refused. While a search for the parts of a split message is
// under way, this means a missing part, and the page says so instead of showing the usual error;
// the handler adds the tail.
TEST_F(MessageHandOverTest, MissingPartOfASplitMessage) {
    retr_handlers().split_search_under_way = [](const Pop3Session&) { return true; };
    retr_handlers().write_missing_part_tail = [](Pop3Session& session) {
        write_text(session.connection, "[navigation]</center>");
    };
    run(request_state::one_message, 4);
    EXPECT_EQ(body(), "<html><body><pre><center><b>分割されたメールがサーバー上に全部揃っていません。</b><br>"
                      "</font><hr>[navigation]</center>" +
                          page_end());
}

}  // namespace
}  // namespace qavo

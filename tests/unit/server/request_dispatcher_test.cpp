/*
 * Drives one connection through the two stages of an answer: dispatch_request picks a request
 * state and starts a mail worker where one is needed, then run_page_step writes the page or file
 * step by step until the state is finished. Refusals are written at dispatch already. The fixture
 * puts test workers into mail_workers(), so that a worker can be held back, fall silent or begin a
 * page. The connection and the user record are shared with the worker thread, so a worker is
 * joined before the connection is used for another request. The last tests compare Host, Origin
 * and Referer values without a connection.
 */
#include "server/request_dispatcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "common/local_seconds.h"
#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "http/response_writer.h"
#include "mail/mail_server_link.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_worker.h"
#include "server/request_origin.h"
#include "unit/support/fake_pop3_server.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// Counts the runs of silent_worker and page_beginning_worker. It is atomic because they add to it
// on the worker thread; connecting_worker does not count itself.
std::atomic<int> g_worker_runs{0};

// Returns without writing a byte or changing the request state, so the page step finds a mail
// request that is still open with no response begun.
void silent_worker(Connection& connection) {
    ++g_worker_runs;
    connection.progress_code = 3;  // connected, then nothing more
}

// A worker that begins its page, then hears nothing more.
void page_beginning_worker(Connection& connection) {
    ++g_worker_runs;
    // The status line and headers are out before the worker falls silent, so a later error text
    // has to continue this response.
    send_response_header(connection, kStatusPage);
    connection.progress_code = 3;
}

// Agrees to whatever it is asked, so the delete test depends only on the message number last shown
// and on whether a predicate is set at all.
bool always_listed(const UserRecord&, int, const char*) { return true; }

// A worker that waits until the test lets it go, then ends the connect.
std::atomic<bool> g_worker_may_go{false};
// -1 means that the worker has not got this far, 0 that its connect failed and 1 that it
// succeeded.
std::atomic<int> g_connect_result{-1};

void connecting_worker(Connection& connection) {
    while (!g_worker_may_go.load()) {
        // The loop has no time limit, so a test must set g_worker_may_go before it joins the
        // worker, or the join never returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_connect_result = connect_mail_server(connection) ? 1 : 0;
}

// A loopback port on which nobody listens.
std::uint16_t closed_port() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // sin_port stays 0, which makes bind pick a free port, and getsockname reads back which one.
    // After the close nobody listens there, so a connect is refused.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// A listening socket on loopback that accepts nothing, so a connect to it
// shows as a connection waiting to be accepted; -1 when none could be made.
int listen_on_loopback(std::uint16_t& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The kernel completes connects up to the backlog of 4 without any accept, which is why the
    // worker's connect can succeed against this socket.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    // The port is handed out only on success; after a -1 the caller's value is unchanged.
    port = ntohs(address.sin_port);
    return listener;
}

// Adds to the HTTP fixture a user with a temp folder, a login without a login page, and helpers
// that start a request and wait for its worker.
class RequestDispatcherTest : public HttpFixture {
protected:
    RequestDispatcherTest() : taro(add_user("taro", "pw", "Taro")) {
        // mail_workers() outlives the fixture, so it is reset here and again in the destructor. A
        // worker lent by one test would otherwise be started in the next.
        mail_workers() = MailWorkers{};
        g_worker_runs = 0;
        std::filesystem::create_directories(work.path() / "temp" / "taro");
    }
    ~RequestDispatcherTest() override {
        // A worker may still be using the connection, so it has to end before the fixture takes
        // the connection apart, also when a test stopped early at a failed ASSERT.
        if (connection->worker_thread.joinable()) {
            connection->worker_thread.join();
        }
        mail_workers() = MailWorkers{};
    }

    // Puts the login straight on the connection. It does not survive reset_connection, so loops
    // call it again for each case.
    void log_in() {
        connection->user = &taro;
        connection->login_flag = 1;
    }
    // Does nothing when no worker was started or it was joined already, so it can stand at the top
    // of a loop.
    void join_worker() {
        if (connection->worker_thread.joinable()) {
            connection->worker_thread.join();
        }
    }
    std::int16_t state() const { return get_request_state(*connection); }
    std::string text(int index) const { return catalogue_text(index, Language::japanese); }

    // Reads a GET for the target and dispatches it, but runs no page step, so a test can look at
    // the state in between.
    void request(const std::string& target) {
        get(target);
        dispatch_request(*connection);
    }

    // Starts a mail list against a listener that accepts nothing, with the
    // worker held back (and the user's busy flag held by another session
    // when `user_busy`): true when the listener saw the connect within
    // `wait_ms`, before the worker ran. The worker's own connect must
    // succeed either way.
    bool connect_seen_before_the_worker(bool user_busy, int wait_ms) {
        std::uint16_t port = 0;
        int listener = listen_on_loopback(port);
        // The checks here are EXPECT because ASSERT leaves with a plain return, which does not
        // compile in a function that returns bool.
        EXPECT_GE(listener, 0);
        settings().pop3_server = "127.0.0.1";
        settings().pop3_port = port;
        mail_workers().pop3 = connecting_worker;
        g_worker_may_go = false;
        g_connect_result = -1;
        log_in();
        // Setting the flag by hand looks to start_pop3 like another session of taro that is still
        // running.
        taro.busy_flag.store(user_busy ? 1 : 0);
        set_request_state(*connection, request_state::mail_list);
        // start_pop3 is called directly, so the state that dispatch_request would have chosen is
        // set on the line before.
        EXPECT_EQ(start_pop3(*connection), StartResult::started);
        // A listener becomes readable when a connection waits to be accepted. The worker is still
        // held back, so a connect seen here was begun by start_pop3 itself.
        pollfd wait{listener, POLLIN, 0};
        bool seen = ::poll(&wait, 1, wait_ms) == 1;
        // The flag is cleared and the worker let go before the join; in the other order the join
        // would wait for a worker that is never released.
        taro.busy_flag.store(0);
        g_worker_may_go = true;
        join_worker();
        // Holds in both cases: the worker finishes the connect that was begun early, or makes the
        // whole connect itself.
        EXPECT_EQ(g_connect_result.load(), 1);
        ::close(listener);
        return seen;
    }

    // Refers to the record that add_user made, so what a test changes here is what the dispatcher
    // and the page step see.
    UserRecord& taro;
};

TEST_F(RequestDispatcherTest, TopPageIsWrittenByThePageThread) {
    request("/");
    EXPECT_EQ(state(), request_state::top_page);
    // Dispatching only chose the state. The page text comes from the page step below.
    EXPECT_TRUE(sink.text.empty());
    run_page_step(*connection);
    EXPECT_TRUE(sent("<title>Qavo Version 1.52</title>"));
    EXPECT_EQ(state(), request_state::finished);
}

TEST_F(RequestDispatcherTest, ProtectedPagesWithoutLoginAreRefused) {
    for (const char* target : {"/mail/index.html", "/mail/0001.html", "/mail/0001.txt",
                               "/mail/setup/", "/mail/write/", "/mail/book/", "/mail/sent/"}) {
        // No log_in follows the reset, so each target arrives without a login and is refused at
        // dispatch, before any page step.
        reset_connection();
        request(target);
        EXPECT_TRUE(sent("<font size=+1>ID error</font>")) << target;
        EXPECT_EQ(state(), request_state::finished) << target;
    }
}

TEST_F(RequestDispatcherTest, PagesThisServerDoesNotOfferAreNotFound) {
    for (const char* target : {"/nothing"}) {
        reset_connection();
        // With a login in place the answer cannot come from the login check.
        log_in();
        request(target);
        EXPECT_TRUE(sent("<font size=+1>File Not Found</font><br><br>  " + text(129) + "<br>"))
            << target;
        EXPECT_EQ(state(), request_state::finished) << target;
    }
}

TEST_F(RequestDispatcherTest, WritePageIsWrittenByThePageThread) {
    log_in();
    // Starts away from 0, so that the reset made by the dispatcher can be seen.
    taro.current_message_number = 5;
    request("/mail/write/index.html?to=hanako@example.jp");
    EXPECT_EQ(state(), request_state::write_page);
    EXPECT_EQ(taro.current_message_number, 0);  // no message is shown any more
    EXPECT_TRUE(sink.text.empty());
    run_page_step(*connection);
    EXPECT_TRUE(sent("<input type=text name=\"send_to\" value=\"hanako@example.jp\""));
    EXPECT_TRUE(sent("</form>"));
    EXPECT_EQ(state(), request_state::finished);
}

TEST_F(RequestDispatcherTest, LogoutEndsTheLogin) {
    // A value other than 0 stands for a login in force; logging out must put it back to 0 in the
    // user record, not only on the connection.
    taro.login_check_value = 99;
    log_in();
    request("/mail/logout/");
    EXPECT_EQ(state(), request_state::logout_page);
    EXPECT_EQ(taro.login_check_value.load(), 0);
    run_page_step(*connection);
    EXPECT_TRUE(sent(text(86)));
    EXPECT_EQ(state(), request_state::finished);

    // The reset takes the login from the connection, and without one the logout page is not
    // offered.
    reset_connection();
    request("/mail/logout/");
    EXPECT_TRUE(sent("File Not Found"));
}

TEST_F(RequestDispatcherTest, RemoteControlNeedsNoLogin) {
    // This setting is all that is switched on; there is no log_in before the request.
    settings().remote_control = true;
    request("/remote/index.html");
    EXPECT_EQ(state(), request_state::remote_form);
    run_page_step(*connection);
    EXPECT_TRUE(sent("action=\"/remote/index.html\""));
}

TEST_F(RequestDispatcherTest, UnknownPop3ServerNameGivesText110AtOnce) {
    log_in();
    request("/mail/index.html");  // no POP3 server configured: no name to look up
    EXPECT_EQ(state(), request_state::mail_list);
    EXPECT_EQ(connection->progress_code.load(), kProgressNameUnknown);
    EXPECT_LT(connection->mail_socket, 0);
    // progress_code carries the failure from the dispatcher to the page step, which turns it into
    // a complete page although no worker ever ran.
    run_page_step(*connection);
    EXPECT_TRUE(sent("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(sent("POP3"));
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(g_worker_runs.load(), 0);
}

TEST_F(RequestDispatcherTest, RefusedSmtpConnectionGivesText112AtOnce) {
    settings().smtp_server = "127.0.0.1";
    settings().smtp_port = closed_port();
    // This worker would count its run, so the 0 at the end shows that a refused connect starts no
    // worker.
    mail_workers().smtp = silent_worker;
    log_in();
    set_request_state(*connection, request_state::sending_mail);
    // The refusal is known before start_smtp returns, unlike the POP3 connect, where start_pop3
    // reports a start and the worker meets the refusal.
    EXPECT_EQ(start_smtp(*connection), StartResult::failed);
    EXPECT_EQ(connection->progress_code.load(), kProgressConnectFailed);
    run_page_step(*connection);
    EXPECT_TRUE(sent("SMTP"));
    EXPECT_TRUE(sent("\r\n</center></font>\r\n"));  // the form of text 112
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(g_worker_runs.load(), 0);
}

TEST_F(RequestDispatcherTest, Pop3ConnectIsUnderWayBeforeTheWorkerRuns) {
    // The 5000 ms are only an upper limit, as poll returns as soon as the connect arrives.
    EXPECT_TRUE(connect_seen_before_the_worker(false, 5000));
}

// Here the wait of 300 ms runs out in full, since the check passes only when nothing arrives.
TEST_F(RequestDispatcherTest, NoPop3ConnectIsBegunWhileAnotherSessionOfTheUserRuns) {
    // A session that will wait for the flag holds no connection meanwhile.
    EXPECT_FALSE(connect_seen_before_the_worker(true, 300));
}

TEST_F(RequestDispatcherTest, RefusedPop3ConnectBegunEarlyFailsInTheWorker) {
    settings().pop3_server = "127.0.0.1";
    settings().pop3_port = closed_port();
    mail_workers().pop3 = connecting_worker;
    g_worker_may_go = false;
    g_connect_result = -1;
    log_in();
    set_request_state(*connection, request_state::mail_list);
    // Started, although nobody listens on the port: the result of the early connect is left for
    // the worker to collect.
    ASSERT_EQ(start_pop3(*connection), StartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the refusal has come
    g_worker_may_go = true;
    join_worker();
    // 0 and not -1, so the worker did run and was told of the refusal.
    EXPECT_EQ(g_connect_result.load(), 0);
}

TEST_F(RequestDispatcherTest, MailListWithoutPop3ConversationIsNotFound) {
    settings().pop3_server = "127.0.0.1";
    // The fixture left mail_workers().pop3 unset. The request must then end at once, with no
    // socket left open, instead of waiting for a worker that never comes.
    log_in();
    request("/mail/index.html");
    EXPECT_TRUE(sent("File Not Found"));
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_LT(connection->mail_socket, 0);
}

TEST_F(RequestDispatcherTest, ThirtySecondRule) {
    settings().pop3_server = "127.0.0.1";
    mail_workers().pop3 = page_beginning_worker;
    log_in();
    // The digits of the page name are the message number, so 0004 makes message 4 the current one.
    request("/mail/0004.html");
    EXPECT_EQ(state(), request_state::one_message);
    EXPECT_EQ(taro.current_message_number, 4);
    // The worker writes to the same sink and sets progress_code, so it must be done before the
    // sink is cleared and the page step runs.
    join_worker();
    EXPECT_EQ(g_worker_runs.load(), 1);
    sink.clear();  // the worker's status line and headers
    // Setting last_activity back replaces the real wait. At 29 seconds the page step leaves
    // everything alone; at 31 it gives up and ends the page.
    connection->last_activity = local_seconds_now() - 29;
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::one_message);  // still waiting
    EXPECT_TRUE(sink.text.empty());
    connection->last_activity = local_seconds_now() - 31;
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    // The page the worker began goes on: no status line of its own.
    EXPECT_FALSE(sent("HTTP/1.0"));
    EXPECT_TRUE(sent("POP3"));
}

TEST_F(RequestDispatcherTest, ThirtySecondRuleBeginsAResponseTheWorkerNeverBegan) {
    settings().pop3_server = "127.0.0.1";
    mail_workers().pop3 = silent_worker;
    log_in();
    request("/mail/0004.html");
    join_worker();
    connection->last_activity = local_seconds_now() - 31;
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    // rfind with position 0 can match only at the very start, so this tests what the response
    // begins with.
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    std::string exchange_failed = text(117);
    // Text 117 has a %s where the protocol name goes. If the mark were missing, replace would
    // throw and the test would fail.
    exchange_failed.replace(exchange_failed.find("%s"), 2, "POP3");
    EXPECT_EQ(body().rfind("<html><body><pre>\r\n<font size=+1><center>" + exchange_failed, 0), 0u);
    // Searching from index 1 passes over the status line at index 0, so a match would be a second
    // one.
    EXPECT_EQ(sink.text.find("HTTP/1.0", 1), std::string::npos);  // one status line only
}

// A real POP3 conversation with a server that accepts and never greets.
TEST_F(RequestDispatcherTest, SilentPop3ServerGetsAWholeResponseAfterThirtySeconds) {
    test_support::FakePop3Server server;
    // Set before the session connects, so that the greeting never comes.
    server.silent = true;
    settings().pop3_server = "127.0.0.1";
    settings().pop3_port = ntohs(server.address().sin_port);
    // Puts the real POP3 session in place of a test worker, so the wait is a true read from a
    // socket.
    lend_pop3_session(mail_workers());
    log_in();
    request("/mail/index.html");
    ASSERT_EQ(state(), request_state::mail_list);
    // Waits for the worker thread for at most 500 times 10 ms, about 5 seconds, and goes on as
    // soon as the greeting stage is reached.
    for (int i = 0; i < 500 && connection->progress_code.load() != pop3_progress::greeting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(connection->progress_code.load(), pop3_progress::greeting);  // waiting for the greeting
    EXPECT_TRUE(sink.text.empty());
    connection->last_activity = local_seconds_now() - 31;
    run_page_step(*connection);
    // Joined only now, because the worker was still waiting for the greeting when the page step
    // wrote the answer.
    join_worker();
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_TRUE(sent("POP3"));
    EXPECT_TRUE(sent("</body></html>"));
    // The flag must be free again, or the user's next mail session would find this one still
    // running.
    EXPECT_EQ(taro.busy_flag.load(), 0);
}

TEST_F(RequestDispatcherTest, DeleteLinkIsHonouredOnlyForTheMessageLastShown) {
    settings().pop3_server = "127.0.0.1";
    mail_workers().pop3 = silent_worker;
    mail_workers().listed_message_matches = always_listed;
    struct Case {
        int last_shown;
        bool predicate;
        std::int16_t state;
    };
    // The link asks for message 5. It is honoured when 5 was the last one shown and the predicate
    // agrees; with 4 last shown, or with no predicate set, the plain list comes instead.
    const Case cases[] = {
        {5, true, request_state::delete_then_list},
        {4, true, request_state::mail_list},
        {5, false, request_state::mail_list},
    };
    for (const Case& c : cases) {
        // The worker of the case before used this same connection, so it is joined before the
        // reset.
        join_worker();
        reset_connection();
        log_in();
        mail_workers().listed_message_matches = c.predicate ? always_listed : nullptr;
        taro.current_message_number = c.last_shown;
        request("/mail/index.html?delete=5.ID");
        EXPECT_EQ(state(), c.state) << c.last_shown << " " << c.predicate;
        // The number goes back to 0 in all three cases, so it no longer equals 5 when the same
        // link is followed again.
        EXPECT_EQ(taro.current_message_number, 0);
        if (c.state == request_state::delete_then_list) {
            // The list holds each number with a comma after it.
            EXPECT_EQ(connection->delete_list.view(), "5,");
        }
    }
}

TEST_F(RequestDispatcherTest, TickedBoxesCountOnlyForTheLatestList) {
    settings().pop3_server = "127.0.0.1";
    mail_workers().pop3 = silent_worker;
    taro.list_time = 5000;
    struct Case {
        std::int32_t posted_list_time;
        std::int16_t state;
    };
    // Boxes ticked on the list made at 5000 count; those posted with 4999 come from an earlier
    // list, whose numbers may mean other messages by now.
    const Case cases[] = {{5000, request_state::delete_then_list}, {4999, request_state::mail_list}};
    for (const Case& c : cases) {
        join_worker();
        reset_connection();
        log_in();
        get("/mail/index.html");
        // get and dispatch_request are called apart, so the posted fields can be put in between
        // reading and dispatching.
        connection->delete_list = "3,";
        connection->posted_list_time = c.posted_list_time;
        dispatch_request(*connection);
        EXPECT_EQ(state(), c.state);
    }
}

TEST_F(RequestDispatcherTest, MessageAsTextFile) {
    settings().pop3_server = "127.0.0.1";
    mail_workers().pop3 = silent_worker;
    log_in();
    request("/mail/0007.txt");
    EXPECT_EQ(state(), request_state::message_as_text);
    EXPECT_EQ(taro.current_message_number, 7);
}

// Gives taro one attachment of 5000 bytes in slot 0. That is more than the 4096 bytes of one
// sending step, so a download needs two of them.
class AttachmentTest : public RequestDispatcherTest {
protected:
    AttachmentTest() : content(5000, 'z') {
        work.put("temp/taro/pic.bin", content);
        taro.attachment_file_names[0] = "pic.bin";
        // A counter of 1 makes slot 0 part of the message last shown. With 0 the slot counts as
        // left over from an earlier message.
        taro.attachment_slot_counter = 1;
    }
    bool file_left() const { return std::filesystem::exists(work.path() / "temp/taro/pic.bin"); }
    void download() {
        // A whole download takes three steps, so ten are plenty, and a state that never finishes
        // fails the test instead of hanging it.
        for (int step = 0; step < 10 && state() != request_state::finished; ++step) {
            run_page_step(*connection);
        }
    }
    std::string content;
};

TEST_F(AttachmentTest, DownloadOfTheMessageLastShownKeepsTheFile) {
    log_in();
    request("/mail/~taro/pic.bin");
    EXPECT_EQ(state(), request_state::attachment_headers);
    EXPECT_EQ(sink.text, "");  // nothing is promised before the file is open
    // The first step opens the file and sends the headers, the second sends 4096 bytes, the third
    // the remaining 904 and finishes.
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_sending);
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_sending);  // 4096 bytes: more to come
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(sink.text, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Disposition: attachment; filename*=UTF-8''pic.bin\r\n"
                         "Content-Length: 5000\r\n\r\n" + content);
    EXPECT_TRUE(file_left());
}

TEST_F(AttachmentTest, FileOfAnEarlierMessageGoesAfterTheDownload) {
    taro.attachment_slot_counter = 0;  // the slot is left from an earlier message
    log_in();
    request("/mail/~taro/pic.bin");
    download();
    EXPECT_TRUE(sent(content));
    // Slot 0 is not below the counter of 0, so nothing needs the file once it has been sent.
    EXPECT_FALSE(file_left());
}

TEST_F(AttachmentTest, WaitsWhileTheFileIsBeingWritten) {
    taro.attachment_in_use[0] = 1;
    log_in();
    request("/mail/~taro/pic.bin");
    // A step that has to wait leaves the state alone, so the next step simply tries again.
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_headers);
    taro.attachment_in_use[0] = 0;
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_sending);
}

TEST_F(AttachmentTest, WaitsWhileAnotherSessionWritesAFileOfTheSameName) {
    log_in();
    request("/mail/~taro/pic.bin");
    // Another browser of the user shows a message whose third part has the
    // same name: its session removed the file and is writing it anew.
    taro.attachment_file_names[0].clear();
    taro.attachment_file_names[2] = "pic.bin";
    taro.attachment_slot_counter = 2;
    // The link was matched to slot 0, whose own mark is still 0, so the wait has to come from slot
    // 2.
    taro.attachment_in_use[2] = 1;
    // Sending now would promise and deliver only 100 of the 5000 bytes.
    work.put("temp/taro/pic.bin", content.substr(0, 100));
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_headers);
    EXPECT_EQ(sink.text, "");
    work.put("temp/taro/pic.bin", content);
    taro.attachment_in_use[2] = 0;
    download();
    // The link's slot names another file now: the answer is a whole 404,
    // never the short file.
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 404 File Not Found\r\n", 0), 0u) << sink.text;
}

TEST_F(AttachmentTest, WaitsWhileASessionOfTheUserRuns) {
    log_in();
    request("/mail/~taro/pic.bin");
    taro.busy_flag = 1;  // a session began after the link was matched
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::attachment_headers);
    EXPECT_EQ(sink.text, "");
    // The same request goes on by itself; the browser need not ask again.
    taro.busy_flag = 0;
    download();
    EXPECT_TRUE(sent(content));
}

TEST_F(AttachmentTest, ANameTakenWhileItWasRewrittenIsNotFound) {
    // The name was copied while a session rewrote the slot: its first byte
    // was already cleared, and the path named the user's folder itself.
    log_in();
    request("/mail/~taro/pic.bin");
    // The length 7 is given because a view made from the literal alone would end at its first
    // byte, the zero.
    connection->attachment_name.assign(std::string_view("\0ic.bin", 7));
    connection->request_file_path.assign(std::string_view("temp\\taro\\"));
    download();
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 404 File Not Found\r\n", 0), 0u) << sink.text;
    // The download headers must not have gone out before the name was found unusable.
    EXPECT_EQ(sink.text.find("application/octet-stream"), std::string::npos);
}

TEST_F(AttachmentTest, MissingFileAnswersNotFound) {
    // The slot still names the file, so the link is matched and the failure shows only when the
    // page step tries to open it.
    std::filesystem::remove(work.path() / "temp/taro/pic.bin");
    log_in();
    request("/mail/~taro/pic.bin");
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 404 File Not Found\r\n", 0), 0u) << sink.text;
    EXPECT_TRUE(sent("File Not Found"));
    EXPECT_EQ(sink.text.find("application/octet-stream"), std::string::npos);
    EXPECT_NE(sink.text.find("\r\n\r\n"), std::string::npos);  // the header ends
}

TEST_F(AttachmentTest, OnlyTheOwnersOwnLoginMayDownload) {
    // A second user with a valid login, so the refusal below turns on whose attachment it is, not
    // on being logged in.
    UserRecord& hanako = add_user("hanako", "pw");
    request("/mail/~taro/pic.bin");  // nobody logged in
    EXPECT_TRUE(sent("File Not Found"));
    reset_connection();
    connection->user = &hanako;
    connection->login_flag = 1;
    request("/mail/~taro/pic.bin");  // somebody else's attachment
    EXPECT_TRUE(sent("File Not Found"));
    // A refused request must not clean up the file either.
    EXPECT_TRUE(file_left());
}

TEST_F(AttachmentTest, SlotNamesThatAreNoFileNamesAreNotServed) {
    // The slot holds exactly what the link decodes to, "../pic.bin", so the names match and only
    // the check of the name itself can refuse it.
    taro.attachment_file_names[0] = "../pic.bin";
    log_in();
    get("/mail/~taro/..%2Fpic.bin");
    // Makes sure that the request was read as an attachment link, so the refusal below comes from
    // the dispatcher.
    ASSERT_EQ(connection->page_code, page_code::attachment);
    dispatch_request(*connection);
    EXPECT_TRUE(sent("File Not Found"));
}

TEST_F(RequestDispatcherTest, StaticFileOfExactly4096BytesTakesTwoSteps) {
    // 4096 bytes fill one sending step exactly. The first step cannot tell that the file has
    // ended; the second finds nothing more and finishes.
    std::string content(4096, 's');
    work.put("html/page.txt", content);
    request("/page.txt");
    EXPECT_EQ(state(), request_state::static_file_sending);
    // A static file has its headers out at dispatch already, while an attachment waits for its
    // first page step.
    EXPECT_TRUE(sent("Content-Type: text/plain\r\n"));
    EXPECT_TRUE(sent("Content-Length: 4096\r\n\r\n"));
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::static_file_sending);
    EXPECT_GE(connection->open_file, 0);
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    // The descriptor is negative again once the file is closed.
    EXPECT_LT(connection->open_file, 0);
    EXPECT_EQ(body(), content);
}

TEST_F(RequestDispatcherTest, PostWithoutAnActionIsNotFoundAtOnce) {
    log_in();
    // feed returns 1 when the request is complete, here with the third body byte.
    EXPECT_EQ(feed("POST /page.html HTTP/1.0\r\nContent-length: 3\r\n\r\nx=y"), 1);
    EXPECT_TRUE(sent("File Not Found"));
    EXPECT_EQ(state(), request_state::finished);
}

TEST_F(RequestDispatcherTest, FormPostedWithoutValidCheckGetsTheShortLoginError) {
    // The record expects check value 5 and the request brings 6, so naming an existing user is not
    // enough.
    taro.login_check_value = 5;
    taro.list_time = local_seconds_now();
    EXPECT_EQ(feed("POST /mail/setup/index.html?user=taro?check=6 HTTP/1.0\r\n"
                   "Content-length: 11\r\n\r\nuser_name=x"),
              1);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    std::string line = "<font size=+1>ID error</font><br><br>  " + text(118) + "<br>";
    // The sizes are unsigned: a shorter text would make the subtraction below wrap round and
    // substr throw, so the test stops here instead.
    ASSERT_GE(sink.text.size(), line.size());
    EXPECT_EQ(sink.text.substr(sink.text.size() - line.size()), line);
    EXPECT_EQ(state(), request_state::finished);
}

TEST_F(RequestDispatcherTest, PostsFromOtherSitesAreNotFound) {
    settings().remote_control = true;
    const std::string body = "a=suspend&b=x";
    struct Case {
        std::string headers;
        bool accepted;
    };
    // A post with neither header is accepted. Otherwise Origin, or Referer where there is no
    // Origin, must name the Host the browser asked for, in capitals or not.
    const Case cases[] = {
        {"", true},
        {"Host: mail.example:8080\r\nOrigin: http://mail.example:8080\r\n", true},
        {"Host: mail.example:8080\r\nOrigin: http://evil.example:8080\r\n", false},
        {"Host: mail.example\r\nReferer: http://evil.example/page.html\r\n", false},
        {"Host: mail.example\r\nReferer: http://MAIL.example/remote/\r\n", true},
    };
    for (const Case& c : cases) {
        reset_connection();
        feed("POST /remote/index.html HTTP/1.0\r\n" + c.headers + "Content-length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body);
        // An accepted post is known by its state; a refused one never reaches remote_posted.
        EXPECT_EQ(state() == request_state::remote_posted, c.accepted) << c.headers;
    }
}

TEST(RequestOrigin, Comparison) {
    struct Case {
        const char* host;
        const char* origin;
        const char* referer;
        bool differs;
    };
    // An empty origin hands the decision to the referer, and with both empty nothing differs. The
    // host is compared whole, so "mail.example.evil" does not pass for "mail.example", while a
    // user name before the "@" is passed over.
    const Case cases[] = {
        {"mail.example", "", "", false},                          // old browsers send neither
        {"mail.example", "http://mail.example", "", false},
        {"mail.example:80", "http://mail.example", "", false},    // the default port
        {"mail.example", "http://mail.example:80", "", false},
        {"Mail.Example", "http://mail.example", "", false},       // host names ignore case
        {"mail.example:8080", "http://mail.example:8080", "", false},
        {"mail.example:8080", "http://mail.example", "", true},   // another port
        {"mail.example", "https://mail.example", "", true},       // another scheme
        {"mail.example", "http://other.example", "", true},
        {"mail.example", "null", "", true},
        {"", "http://mail.example", "", true},                    // nothing to compare with
        {"mail.example", "", "http://mail.example/mail/index.html?x", false},
        {"mail.example", "", "http://user@mail.example/", false},
        {"mail.example", "", "http://mail.example.evil/", true},
        {"mail.example", "http://mail.example", "http://evil.example/", false},  // Origin first
        {"127.0.0.1:8080", "http://127.0.0.1:8080", "", false},
        {"[::1]:8080", "http://[::1]:8080", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(origin_differs(c.host, c.origin, c.referer), c.differs)
            << c.host << " | " << c.origin << " | " << c.referer;
    }
}

TEST(RequestOrigin, OverHttpsTheSchemeIsHttpsWithPort443) {
    struct Case {
        const char* host;
        const char* origin;
        bool differs;
    };
    const Case cases[] = {
        {"mail.example:8443", "https://mail.example:8443", false},
        {"mail.example", "https://mail.example", false},
        {"mail.example:443", "https://mail.example", false},
        {"mail.example", "https://mail.example:443", false},
        {"mail.example:8443", "http://mail.example:8443", true},  // a plain page posting into HTTPS
        {"mail.example", "https://mail.example:8443", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(origin_differs(c.host, c.origin, "", true), c.differs) << c.host << " | " << c.origin;
    }
}

}  // namespace
}  // namespace qavo

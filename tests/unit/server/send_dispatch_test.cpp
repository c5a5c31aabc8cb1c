// The state machine's part in writing mail: a posted write form goes to the
// recipient check, then to the SMTP conversation or to the address-error
// page; the sent-mail requests get their pages and deletions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/local_seconds.h"
#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "smtp/smtp_session.h"
#include "server/request_dispatcher.h"
#include "unit/support/fake_smtp_server.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// The same boundary has to stand in the Content-Type header and between the parts of the body. The
// first test also looks for it in the mail that reaches the fake SMTP server, so the mail keeps
// the boundary of the posted form.
constexpr const char* kBoundary = "----QavoFormBoundary7MA4YWxk";

std::string text(int index) { return catalogue_text(index, Language::japanese); }

// A write form as a browser posts it, with the file parts it names.
struct FilePart {
    // Empty `name` and `bytes` make the part a browser sends for a file field left blank, as
    // `upload2` in the first test.
    std::string field, name, bytes;
};
// Puts the text fields first, then the files in the order given, then `base` and the closing
// delimiter. Values go in unescaped, so a name must not contain a quote and no value may contain
// the boundary.
std::string write_form_body(const std::string& to, const std::string& subject, const std::string& message,
                            const std::vector<FilePart>& files = {}) {
    // The line break after the value belongs to the next delimiter, not to the value. The empty
    // line before it ends the part's header.
    auto part = [](const std::string& name, const std::string& value) {
        return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
               value + "\r\n";
    };
    std::string body = part("send_to", to) + part("send_cc", "") + part("send_subject", subject) +
                       part("message", message);
    for (const FilePart& file : files) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + file.field +
                "\"; filename=\"" + file.name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.bytes +
                "\r\n";
    }
    // Two more hyphens after the boundary mark the end of the whole form; without them the last
    // part would stay open.
    return body + part("base", "") + "--" + kBoundary + "--\r\n";
}

// Each test gets the user taro, whose check value is 5, and a fake SMTP server that the settings
// point to. The table of mail workers outlives a test, so it is set up and emptied again here.
class SendDispatchTest : public HttpFixture {
protected:
    SendDispatchTest() : taro(add_user("taro", "pw", "Taro")) {
        mail_workers() = MailWorkers{};
        // Puts the SMTP conversation into the freshly emptied table. Without this step a send ends
        // in the "File Not Found" page, which one of the tests below relies on.
        lend_smtp_session(mail_workers());
        taro.mail_address = "taro@qavo.test";
        // The posted targets carry `check=5` to match this value; the same form with `check=4` is
        // answered with "ID error".
        taro.login_check_value = 5;
        taro.list_time = local_seconds_now();
        set_new_user_options(taro);
        settings().log_folder = "user";
        settings().smtp_server = "127.0.0.1";
        // The socket address holds the port in network byte order, the setting takes it in host
        // order.
        settings().smtp_port = ntohs(server.address().sin_port);
        std::filesystem::create_directories(work.path() / "temp");
        std::filesystem::create_directories(work.path() / "user");
    }
    // The worker is joined first because it may still be using the server, the user and the worker
    // table. Members are destroyed only after this body has run, so `server` is still there during
    // the join.
    ~SendDispatchTest() override {
        join_worker();
        mail_workers() = MailWorkers{};
    }

    // Does nothing when no worker was started or it has been joined already, so a test may call it
    // and the destructor may call it again.
    void join_worker() {
        if (connection->worker_thread.joinable()) {
            connection->worker_thread.join();
        }
    }
    std::int16_t state() const { return get_request_state(*connection); }

    // Feeds the whole request at once and returns what `feed` returns; the tests expect 1.
    // Content-Length is counted from the finished body, so a changed form needs no other change
    // here.
    int post_write_form(const std::string& body) {
        return feed("POST /mail/write/index.html?user=taro?check=5 HTTP/1.0\r\n"
                    "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
                    "Content-Type: multipart/form-data; boundary=" +
                    std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // Stops after the dispatch without a page step, so a test can read the state that was chosen
    // before a page moves it on.
    void request(const std::string& target) {
        get(target);
        dispatch_request(*connection);
    }
    // Sets the login on the connection by hand, for targets that carry neither user nor check
    // value. The tests repeat it after each `reset_connection()`.
    void log_in() {
        connection->user = &taro;
        connection->login_flag = 1;
        connection->login_name = "taro";
    }

    test_support::FakeSmtpServer server;
    UserRecord& taro;
};

// Follows an accepted form to the end: SMTP commands, mail data, removal of the temporary file and
// the result page. The second file part is an empty upload field, which must not get in the way.
TEST_F(SendDispatchTest, AcceptedRecipientsStartTheSmtpConversation) {
    std::string picture(5000, '\xff');
    ASSERT_EQ(post_write_form(write_form_body("hanako@example.jp", "s", "hello",
                                              {{"upload1", "pic.jpg", picture}, {"upload2", "", ""}})),
              1);
    // The worker writes the state, the page and the server's records, so it has to end before they
    // are checked.
    join_worker();
    EXPECT_EQ(state(), request_state::finished);
    std::vector<std::string> commands = server.commands();
    // An ASSERT, because the lines below index the list up to entry 2 and call `back()`.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "HELO 127.0.0.1");
    EXPECT_EQ(commands[2], "RCPT TO: <hanako@example.jp>");
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_NE(server.data().find("Content-Type: multipart/mixed; boundary=\"" + std::string(kBoundary) + "\""),
              std::string::npos);
    EXPECT_NE(server.data().find("Content-Type: image/jpeg; name=\"pic.jpg\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp" / "taro" / "taro.0"));
    EXPECT_NE(body().find("<title>" + text(135) + "</title>"), std::string::npos);
}

// Both an empty recipient and a domain without a dot must be stopped before a worker thread is
// started. The state is `address_error` until the page step writes the page.
TEST_F(SendDispatchTest, RefusedRecipientsGetTheAddressErrorPage) {
    for (const char* to : {"", "hanako@example"}) {
        reset_connection();
        ASSERT_EQ(post_write_form(write_form_body(to, "s", "hello")), 1);
        EXPECT_EQ(state(), request_state::address_error) << to;
        EXPECT_FALSE(connection->worker_thread.joinable());
        run_page_step(*connection);
        EXPECT_EQ(state(), request_state::finished);
        // The empty recipient gets message 95, the malformed one message 96.
        EXPECT_NE(body().find(text(*to == '\0' ? 95 : 96)), std::string::npos) << to;
        // The page gives the form back with the subject still filled in.
        EXPECT_NE(body().find("name=\"send_subject\" value=\"s\""), std::string::npos);
    }
    EXPECT_EQ(server.sessions(), 0);
}

// Covers a name that does not resolve and a port that refuses. In both the state stays
// `sending_mail` and the progress code tells the page step which message to write.
TEST_F(SendDispatchTest, AnSmtpServerThatCannotBeReachedGetsTheConnectionErrorPage) {
    struct Case {
        const char* server_name;
        std::uint16_t port;
        std::int16_t progress;
        int message;
    };
    // Port 0 in the zeroed address lets the system pick a free port, `getsockname` reads it, and
    // closing the socket leaves nobody listening there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);  // a port nobody listens on
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const Case cases[] = {
        {"no-such-host.invalid", 25, kProgressNameUnknown, 110},
        {"127.0.0.1", ntohs(address.sin_port), kProgressConnectFailed, 112},
    };
    for (const Case& c : cases) {
        settings().smtp_server = c.server_name;
        settings().smtp_port = c.port;
        reset_connection();
        ASSERT_EQ(post_write_form(write_form_body("hanako@example.jp", "s", "hello")), 1);
        EXPECT_EQ(state(), request_state::sending_mail);
        EXPECT_EQ(connection->progress_code.load(), c.progress);
        EXPECT_EQ(connection->mail_socket, -1);
        run_page_step(*connection);  // at once, not after 30 seconds
        EXPECT_EQ(state(), request_state::finished);
        std::string message = text(c.message);
        // The first `%s` becomes "SMTP". Only the text before the next `%s` is compared, so the
        // value filled in there does not matter; with no second one, `substr` takes the whole
        // message.
        message.replace(message.find("%s"), 2, "SMTP");
        EXPECT_NE(body().find(message.substr(0, message.find("%s"))), std::string::npos) << c.server_name;
    }
}

TEST_F(SendDispatchTest, WithoutTheSmtpConversationTheSendIsNotFound) {
    // Takes back what the constructor lent, before the form is posted.
    mail_workers() = MailWorkers{};
    ASSERT_EQ(post_write_form(write_form_body("hanako@example.jp", "s", "hello")), 1);
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_NE(body().find("File Not Found"), std::string::npos);
}

TEST_F(SendDispatchTest, AWriteFormPostedWithoutLoginSendsNothing) {
    std::string body = write_form_body("hanako@example.jp", "s", "hello");
    ASSERT_EQ(feed("POST /mail/write/index.html?user=taro?check=4 HTTP/1.0\r\n"
                   "Content-Type: multipart/form-data; boundary=" +
                   std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
              1);
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_NE(sink.text.find("ID error"), std::string::npos);
    EXPECT_EQ(server.sessions(), 0);
}

TEST_F(SendDispatchTest, SentMailRequestsGetTheirStates) {
    struct Case {
        const char* target;
        std::int16_t state;
        std::int32_t number;
        const char* identifier;
    };
    // The target `delete=3.2024%2F05...` splits at the first dot: 3 is stored as -3, the sign
    // marking a deletion, and the rest is decoded to "2024/05/06 07:08:09". In `0003.html` the
    // leading zeros drop out, giving 3.
    const Case cases[] = {
        {"/mail/sent/", request_state::sent_list, 0, ""},
        {"/mail/sent/index.html", request_state::sent_list, 0, ""},
        {"/mail/sent/0003.html", request_state::one_sent_mail, 3, ""},
        {"/mail/sent/index.html?delete=3.2024%2F05%2F06%2007%3A08%3A09", request_state::delete_sent_then_list, -3,
         "2024/05/06 07:08:09"},
    };
    for (const Case& c : cases) {
        reset_connection();
        log_in();
        request(c.target);
        EXPECT_EQ(state(), c.state) << c.target;
        EXPECT_EQ(connection->message_number, c.number) << c.target;
        EXPECT_EQ(connection->sent_delete_id.view(), c.identifier) << c.target;
    }
}

// The form carries the time of the list it was ticked on. If this differs from the user's
// `list_time`, the numbers may mean other mails, so the list is shown again and nothing is
// deleted.
TEST_F(SendDispatchTest, TickedBoxesCountOnlyForTheListWrittenLast) {
    work.put("user/taro.txl", "Date: a\n\none\n.\nDate: b\n\ntwo\n.\n");
    reset_connection();
    log_in();
    connection->page_code = page_code::sent_mail;
    run_page_step(*connection);  // nothing: the state is still "reading"
    set_request_state(*connection, request_state::sent_list);
    run_page_step(*connection);
    // The stale round has to come first, since the other one deletes a mail and both must still be
    // there to be listed.
    for (bool stale : {true, false}) {
        // Read anew in each round, because writing the list in the round before may have changed
        // it.
        LocalSeconds listed = taro.list_time.load();
        reset_connection();
        std::string body = "delete_1=on&list_time=" + std::to_string(stale ? listed - 1 : listed);
        ASSERT_EQ(feed("POST /mail/sent/index.html?user=taro?check=5 HTTP/1.0\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body),
                  1);
        EXPECT_EQ(state(), stale ? request_state::sent_list : request_state::delete_sent_then_list);
        run_page_step(*connection);
        EXPECT_EQ(state(), request_state::finished);
        // With one of the two mails deleted there is no second entry, so "0002. " shows up only
        // when both are left.
        bool both_listed = sink.text.find("0002. ") != std::string::npos;
        EXPECT_EQ(both_listed, stale);
    }
}

}  // namespace
}  // namespace qavo

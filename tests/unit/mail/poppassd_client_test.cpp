/*
 * Checks the dialogue that changes a password on a poppassd server, first one reply line at a time
 * and then as a whole worker over a loopback connection. A step takes the progress reached and a
 * line, and gives the next progress and the command to send. The worker leaves the progress it
 * reached in the connection, and a refusal also leaves the server's words in the user record. The
 * scripted server runs on its own thread, so what it received may be read only after that thread
 * has been joined.
 */
#include "mail/poppassd_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/user_record.h"
#include "http/connection.h"

namespace qavo {
namespace {

const PoppassdLogin kLogin{"taro", "old-pw", "new-pw"};

// One row of the dialogue: a line met at some progress, and what must follow from it. An empty
// command means that nothing is sent.
struct Step {
    std::int16_t progress;  // before the line
    const char* line;
    std::int16_t next;      // after it
    const char* command;    // what is sent back
};

TEST(PoppassdStep, AnswersEachLineByTheProgress) {
    const Step steps[] = {
        {poppassd_progress::greeting, "200 poppassd hello, who are you?", poppassd_progress::user_sent, "user taro\r\n"},
        {poppassd_progress::user_sent, "200 your password please.", poppassd_progress::password_sent, "pass old-pw\r\n"},
        {poppassd_progress::password_sent, "200 your new password please.", poppassd_progress::new_password_sent,
         "newpass new-pw\r\n"},
        {poppassd_progress::new_password_sent, "200 Password changed, thank-you.", poppassd_progress::done, "QUIT\r\n"},
        // Once done or refused, the rest (the reply to QUIT) is ignored.
        {poppassd_progress::done, "200 Bye.", poppassd_progress::done, ""},
        {poppassd_progress::done, "500 what?", poppassd_progress::done, ""},
        {poppassd_progress::refused, "200 Bye.", poppassd_progress::refused, ""},
        // A refusal at any step: its words are kept, QUIT goes out.
        {poppassd_progress::greeting, "500 go away", poppassd_progress::refused, "QUIT\r\n"},
        {poppassd_progress::password_sent, "500 Old password is incorrect.", poppassd_progress::refused, "QUIT\r\n"},
        {poppassd_progress::new_password_sent, "20", poppassd_progress::refused, "QUIT\r\n"},
        // "200" needs no blank behind it.
        {poppassd_progress::greeting, "200", poppassd_progress::user_sent, "user taro\r\n"},
    };
    for (const Step& step : steps) {
        std::int16_t progress = step.progress;
        // The buffer starts with other text, so a step that sends nothing has to say so by
        // returning length 0.
        char command[4096] = "unchanged";
        PoppassdReply reply;
        std::size_t length = poppassd_step(progress, step.line, kLogin, command, sizeof command, reply);
        EXPECT_EQ(progress, step.next) << step.line;
        EXPECT_EQ(std::string(command, length), step.command) << step.line;
    }
}

TEST(PoppassdStep, RefusalKeepsTheWordsFromTheFifthByte) {
    struct Case {
        const char* line;
        std::string words;
    };
    // The first four bytes are dropped whatever they are, then leading blanks: "5001234" leaves
    // "234". A line of four bytes or fewer leaves no words.
    const Case cases[] = {
        {"500 Old password is incorrect.", "Old password is incorrect."},
        {"500    spaced out", "spaced out"},
        {"500", ""},
        {"5001234", "234"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::int16_t progress = poppassd_progress::password_sent;
        char command[64];
        // Earlier words are put in first, because a refusal without words must clear them and not
        // leave them standing.
        PoppassdReply reply("earlier words");
        poppassd_step(progress, c.line, kLogin, command, sizeof command, reply);
        EXPECT_EQ(reply.view(), c.words) << c.line;
    }
    // At most 299 bytes are kept.
    std::int16_t progress = poppassd_progress::greeting;
    char command[64];
    PoppassdReply reply;
    // 404 bytes: 400 remain behind the code and its blank, and 299 of these are kept.
    std::string line = "500 " + std::string(400, 'x');
    poppassd_step(progress, line, kLogin, command, sizeof command, reply);
    EXPECT_EQ(reply.size(), 299u);
}

// A poppassd server on loopback that answers by a script: the greeting,
// then one reply per line received; when the script ends it closes the
// connection. It records what it received.
class ScriptedPoppassd {
public:
    // The port is left 0, so the system picks a free one and getsockname() tells which. The socket
    // listens before the thread starts, so a client may connect as soon as the constructor
    // returns, even if accept() has not been reached.
    explicit ScriptedPoppassd(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 1);
        socklen_t length = sizeof address_;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address_), &length);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPoppassd() {
        stop();
        ::close(listen_);
    }
    const sockaddr_in& address() const { return address_; }
    // What the server received; it stops serving first.
    const std::string& received() {
        // Joining the thread first makes its last writes to received_ visible here and keeps the
        // returned reference from changing under the caller.
        stop();
        return received_;
    }

private:
    void stop() {
        // The check lets stop() run twice, from received() and again from the destructor. The
        // shutdown wakes an accept() that no client ever answered; without it the join would wait
        // for ever.
        if (thread_.joinable()) {
            ::shutdown(listen_, SHUT_RDWR);
            thread_.join();
        }
    }

    void serve() {
        int peer = ::accept(listen_, nullptr, nullptr);
        // This is the way out when stop() comes before any client.
        if (peer < 0) return;
        std::size_t next = 0;
        std::string pending;
        // With an empty script the loop is skipped and the client meets a close without a
        // greeting.
        while (next < replies_.size()) {
            // The first reply is the greeting; every later one answers a line.
            if (next > 0) {
                // One reply is owed for each line, not for each recv(), so bytes are gathered
                // until a line feed is there. Bytes behind it stay in pending for the next round.
                while (pending.find('\n') == std::string::npos) {
                    char buffer[512];
                    ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                    // The client has closed or the read failed, so the rest of the script is
                    // dropped.
                    if (n <= 0) {
                        ::close(peer);
                        return;
                    }
                    pending.append(buffer, static_cast<std::size_t>(n));
                    received_.append(buffer, static_cast<std::size_t>(n));
                }
                pending.erase(0, pending.find('\n') + 1);
            }
            // Replies may be cut into pieces: "|" marks where one send ends.
            std::string reply = replies_[next++];
            std::size_t start = 0;
            // "20|0 hello\n" is sent as "20" and then "0 hello\n". A mark at the very start makes
            // an empty first piece, which sends nothing.
            while (start <= reply.size()) {
                std::size_t cut = reply.find('|', start);
                std::string piece = reply.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
                ::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL);
                if (cut == std::string::npos) break;
                start = cut + 1;
                // Gives the client a chance to read the piece alone; the pieces may still arrive
                // together, and the tests hold either way.
                std::this_thread::yield();
            }
        }
        // Whatever the client still sends (QUIT) is read before closing.
        pollfd wait{peer, POLLIN, 200};
        // A refused client sends QUIT when the script is already used up, so the test of a refusal
        // finds it in received_ only through this read. The wait is bounded at 200 ms for a client
        // that sends nothing more.
        if (::poll(&wait, 1, 200) > 0) {
            char buffer[512];
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(peer);
    }

    std::vector<std::string> replies_;
    int listen_ = -1;
    sockaddr_in address_{};
    std::thread thread_;
    std::string received_;
};

class PoppassdWorkerTest : public ::testing::Test {
protected:
    // The form slots carry the user name, the old password and the new one, in that order. The
    // reply starts as "stale" so that a test can tell whether the worker wrote to it.
    PoppassdWorkerTest() : connection(new Connection) {
        connection->user = &user;
        std::strcpy(connection->form_slots[0], "taro");
        std::strcpy(connection->form_slots[1], "old-pw");
        std::strcpy(connection->form_slots[2], "new-pw");
        user.poppassd_reply = "stale";
    }

    // Runs the worker against `server` as the state machine would start it.
    std::int16_t run(const sockaddr_in& address) {
        // The worker is given an unconnected socket and an address, and makes the connection
        // itself.
        connection->mail_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connection->server_address = address;
        run_poppassd_worker(*connection);
        ::close(connection->mail_socket);
        return connection->progress_code.load();
    }

    UserRecord user;
    std::unique_ptr<Connection> connection;
};

TEST_F(PoppassdWorkerTest, EveryStepAcknowledgedIsDone) {
    std::int16_t outcome;
    std::string received;
    {
        ScriptedPoppassd server({"200 poppassd v1.8.5 hello, who are you?\r\n", "200 your password please.\r\n",
                                 "200 your new password please.\r\n", "200 Password changed, thank-you.\r\n",
                                 "200 Bye.\r\n"});
        outcome = run(server.address());
        // Copied here because the string belongs to the server, which ends with this block.
        received = server.received();
    }
    EXPECT_EQ(outcome, poppassd_progress::done);
    EXPECT_EQ(received, "user taro\r\npass old-pw\r\nnewpass new-pw\r\nQUIT\r\n");
    EXPECT_EQ(user.poppassd_reply.view(), "stale");  // only a refusal sets it
}

TEST_F(PoppassdWorkerTest, RepliesCutAnywhereAndBareLineFeedsWork) {
    std::int16_t outcome;
    {
        // The cuts fall inside the code "200", inside a word, between CR and LF, and before the
        // first byte; two replies end in a bare LF.
        ScriptedPoppassd server({"20|0 hello\n", "200 pass|word?\r|\n", "200 new\n", "|200 ok\r\n", "200 Bye.\r\n"});
        outcome = run(server.address());
    }
    EXPECT_EQ(outcome, poppassd_progress::done);
}

TEST_F(PoppassdWorkerTest, WrongOldPasswordIsRefusedWithTheServersWords) {
    std::int16_t outcome;
    std::string received;
    {
        ScriptedPoppassd server({"200 hello\r\n", "200 your password please.\r\n", "500 Old password is incorrect.\r\n"});
        outcome = run(server.address());
        received = server.received();
    }
    EXPECT_EQ(outcome, poppassd_progress::refused);
    EXPECT_EQ(user.poppassd_reply.view(), "Old password is incorrect.");
    EXPECT_EQ(received, "user taro\r\npass old-pw\r\nQUIT\r\n");
}

TEST_F(PoppassdWorkerTest, ServerClosingInTheMiddleLeavesTheStepReached) {
    struct Case {
        std::vector<std::string> replies;
        std::int16_t outcome;
    };
    // The outcome names the last command that went out: after one good reply "user" has been sent,
    // so the progress is user_sent although no answer to it came.
    const Case cases[] = {
        {{}, poppassd_progress::greeting},
        {{"200 hello\r\n"}, poppassd_progress::user_sent},
        {{"200 hello\r\n", "200 password?\r\n"}, poppassd_progress::password_sent},
        {{"200 hello\r\n", "200 password?\r\n", "200 new password?\r\n"}, poppassd_progress::new_password_sent},
        // A reply line without its line end does not count.
        {{"200 hello"}, poppassd_progress::greeting},
    };
    for (const Case& c : cases) {
        std::int16_t outcome;
        {
            ScriptedPoppassd server(c.replies);
            outcome = run(server.address());
        }
        EXPECT_EQ(outcome, c.outcome) << c.replies.size();
    }
}

TEST_F(PoppassdWorkerTest, NoConnection) {
    sockaddr_in nobody;
    {
        // A server is started and ended at once just to learn a port number that was free a moment
        // ago.
        ScriptedPoppassd server({});
        nobody = server.address();
    }
    // The port is closed again: nobody listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Another program may have taken the port meanwhile. Connecting once shows this, and the test
    // is then skipped, not failed.
    bool taken = ::connect(probe, reinterpret_cast<const sockaddr*>(&nobody), sizeof nobody) == 0;
    ::close(probe);
    if (taken) GTEST_SKIP() << "the port was taken by another program";
    EXPECT_EQ(run(nobody), poppassd_progress::no_connection);
}

}  // namespace
}  // namespace qavo

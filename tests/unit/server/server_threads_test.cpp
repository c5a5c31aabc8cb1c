// The server threads on real loopback sockets, in this process: accepting,
// reading, the page thread's pages and removals, the idle rule, the port
// switch and the stop.
#include "server/server_threads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>
#include <string>
#include <thread>

#include "common/local_seconds.h"
#include "platform/global_lock.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "host/host_listener.h"
#include "host/server_host.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected socket that the caller must close, or -1 when the connection is refused. The
// system completes a connection before the server accepts it, so success does not mean that a
// record is listed yet; tests that need one wait for it.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Expects a single `send` to take all bytes, which holds for the short requests here.
// `MSG_NOSIGNAL` turns a closed peer into a failed check instead of a signal that ends the
// process. A failed ASSERT leaves only this helper, not the calling test.
void send_all(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Everything until the server closes the connection; `closed` tells whether
// it did within the time limit.
std::string read_until_closed(int fd, bool& closed, int limit_ms = 5000) {
    std::string bytes;
    closed = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is looked at even when nothing arrives. A
        // timeout and a failed poll both just go round again.
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        char piece[4096];
        ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        // Zero is an orderly close, a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0) {
            closed = true;
            break;
        }
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Walks the list under the global lock, since the server threads add and remove records meanwhile.
std::size_t listed_records() {
    GlobalLockGuard guard(global_lock());
    std::size_t count = 0;
    for (Connection* p = first_connection(); p != nullptr; p = p->link.load()) {
        ++count;
    }
    return count;
}

// Checks every 5 ms and once more after the deadline, so a change during the last sleep still
// counts. No lock is held while the condition runs; `listed_records` takes it by itself.
bool wait_for(const std::function<bool()>& condition, int limit_ms = 3000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Starts the real server threads for each test on a port picked by the system, so that tests do
// not depend on a fixed port being free.
class ServerThreadsTest : public HttpFixture {
protected:
    ServerThreadsTest() {
        int socket = open_listen_socket(0);
        EXPECT_GE(socket, 0);
        EXPECT_TRUE(start_servers(socket));
        // The socket was opened with port 0, so the real number is known only by asking for it.
        port = listening_port();
    }
    // Also runs after tests that have already called `shut_down()`, so a second call has to do no
    // harm. The threads end here, before the base fixture they work with is torn down.
    ~ServerThreadsTest() override { shut_down(); }

    // One connection for one request: the server's close marks the end of the answer. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    std::string exchange(const std::string& request, bool& closed) {
        int fd = connect_to(port);
        EXPECT_GE(fd, 0);
        send_all(fd, request);
        std::string answer = read_until_closed(fd, closed);
        ::close(fd);
        return answer;
    }

    // The port that `exchange` connects to; a test that switches ports has to update it.
    std::uint16_t port = 0;
};

TEST_F(ServerThreadsTest, TopPageAndClose) {
    bool closed = false;
    std::string answer = exchange("GET / HTTP/1.0\r\n\r\n", closed);
    EXPECT_TRUE(closed);
    // `rfind` with position 0 can match only at the start, so this asks whether the answer begins
    // with the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(answer.find("</html>"), std::string::npos);
    // The record goes within a few walks after the response.
    EXPECT_TRUE(wait_for([] { return listed_records() == 0; }, 1000));
}

// Eight clients with 25 requests each make the 200 answers expected at the end. They check nothing
// themselves but count good answers in an atomic, so a failed connection shows up as a missing
// one.
TEST_F(ServerThreadsTest, ManyClientsAtOnceGetWholeOrderedAnswers) {
    add_user("taro", "pw");
    const std::string file(5000, 'f');
    work.put("html/file.txt", file);
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 25; ++i) {
                // Neighbouring clients start with different kinds, so generated pages and files
                // are likely to be served side by side.
                bool page = (c + i) % 2 == 0;
                int fd = connect_to(port);
                if (fd < 0) {
                    continue;
                }
                std::string request = page ? "GET / HTTP/1.0\r\n\r\n" : "GET /file.txt HTTP/1.0\r\n\r\n";
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                bool closed = false;
                std::string answer = read_until_closed(fd, closed);
                ::close(fd);
                std::size_t body = answer.find("\r\n\r\n");
                // A page must end in "</html>" and hold a single "<html>", which is what equal
                // results of `find` and `rfind` mean; a second one would show a page written twice
                // or mixed with another. A file must match byte for byte. The size check keeps
                // `size() - 7` from wrapping round.
                bool whole = closed && answer.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 &&
                             body != std::string::npos &&
                             (page ? answer.size() > 7 &&
                                         answer.compare(answer.size() - 7, 7, "</html>") == 0 &&
                                         answer.find("<html>") == answer.rfind("<html>")
                                   : answer.substr(body + 4) == file);
                if (whole) {
                    ++good;
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(good.load(), 200);
}

TEST_F(ServerThreadsTest, NotFound) {
    bool closed = false;
    std::string answer = exchange("GET /no/such/page HTTP/1.0\r\n\r\n", closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.0 404 File Not Found\r\n", 0), 0u);
}

TEST_F(ServerThreadsTest, RequestInManySmallWrites) {
    add_user("taro", "pw");
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    std::string request = "GET /index.html?lang=eng HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\n\r\n";
    // The pauses let the server read the request in pieces, so line ends and the final empty line
    // may be split between two reads.
    for (char c : request) {
        send_all(fd, std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool closed = false;
    std::string answer = read_until_closed(fd, closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_NE(answer.find("Read/Write Mail"), std::string::npos);
}

TEST_F(ServerThreadsTest, SilentClientGetsNothingAndStaysListed) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    // Starts as true, so the false checked below has to come from the reading.
    bool closed = true;
    std::string answer = read_until_closed(fd, closed, 300);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(listed_records(), 1u);
    ::close(fd);
}

TEST_F(ServerThreadsTest, ClientThatLeavesBeforeItsRequestIsCompleteIsReleased) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET / HTTP/1.0\r\nUser-Agent: Moz");
    // The record must be seen first. Otherwise the wait for zero below could succeed before the
    // server had accepted the connection at all.
    ASSERT_TRUE(wait_for([] { return listed_records() == 1; }));
    ::close(fd);
    EXPECT_TRUE(wait_for([] { return listed_records() == 0; }, 2000));
}

TEST_F(ServerThreadsTest, PortSwitchWhileServing) {
    int pending = connect_to(port);  // a request that is half sent on the old port
    ASSERT_GE(pending, 0);
    send_all(pending, "GET / HTTP/1.0\r\n");
    // The half-sent request must be accepted before the switch; one still queued on the old
    // listening socket would go down with it.
    ASSERT_TRUE(wait_for([] { return listed_records() == 1; }));
    std::uint16_t old_port = port;
    // Opened only to learn a free port, and closed again so that the server can bind it.
    int probe = open_listen_socket(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t new_port = ntohs(address.sin_port);
    ::close(probe);

    HostListener listener;  // as the settings sheet reaches it
    EXPECT_TRUE(listener.listening());
    ASSERT_TRUE(listener.switch_listen_port(new_port));
    EXPECT_EQ(listening_port(), new_port);
    EXPECT_LT(connect_to(old_port), 0);
    port = new_port;
    bool closed = false;
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n", closed).rfind("HTTP/1.0 200 OK", 0), 0u);

    // The empty line completes the head, and the answer comes over the connection made on the old
    // port.
    send_all(pending, "\r\n");  // the live connection is not touched
    std::string answer = read_until_closed(pending, closed);
    ::close(pending);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK", 0), 0u);
}

TEST_F(ServerThreadsTest, SwitchToAPortInUseKeepsTheOldOne) {
    // Stays open during the switch, so the port is taken and the switch must fail without giving
    // up the old socket.
    int other = open_listen_socket(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_FALSE(switch_listen_port(ntohs(address.sin_port)));
    ::close(other);
    EXPECT_EQ(listening_port(), port);
    bool closed = false;
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n", closed).rfind("HTTP/1.0 200 OK", 0), 0u);
}

// With no server running a switch reports success without opening anything, and the listening port
// reads 0.
TEST_F(ServerThreadsTest, NothingToSwitchWhenStopped) {
    shut_down();
    HostListener listener;
    EXPECT_FALSE(listener.listening());
    EXPECT_TRUE(listener.switch_listen_port(1));  // takes effect at the next start
    EXPECT_EQ(listening_port(), 0);
}

TEST_F(ServerThreadsTest, StopEndsOpenAndIdleConnections) {
    int silent = connect_to(port);
    int half = connect_to(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    send_all(half, "GET / HT");
    // Both connections must be listed before the stop, so that it really has a silent one and a
    // half-read one to end.
    ASSERT_TRUE(wait_for([] { return listed_records() == 2; }));
    auto start = Clock::now();
    shut_down();
    // The stop must not wait for either client to finish or to become idle.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(listed_records(), 0u);
    bool closed = false;
    read_until_closed(silent, closed, 1000);
    EXPECT_TRUE(closed);
    ::close(silent);
    ::close(half);
    EXPECT_LT(connect_to(port), 0);
}

// The idle rule and the removal, on records listed by hand.
class IdleRuleTest : public HttpFixture {
protected:
    // Lists a record by hand, with one end of a socket pair as its browser. The record owns that
    // end, and the test closes `peer`. Once a walk has removed the record, the pointer may only be
    // compared, as `is_listed` does here, not followed.
    Connection* listed_record(int& peer) {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        auto* record = new Connection;
        record->browser_socket = pair[0];
        record->last_activity = local_seconds_now();
        peer = pair[1];
        // The list may be changed only under the global lock; the guard holds it until the
        // function returns.
        GlobalLockGuard guard(global_lock());
        append_connection(record);
        return record;
    }
};

TEST_F(IdleRuleTest, IdleConnectionIsClosedAndRemoved) {
    int peer = -1;
    Connection* record = listed_record(peer);
    walk_connections();
    EXPECT_TRUE(is_listed(record));
    // One second past the limit. The walk before, with fresh activity, had to leave the record
    // alone.
    record->last_activity = local_seconds_now() - kIdleSeconds - 1;
    walk_connections();
    EXPECT_FALSE(is_listed(record));
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);  // closed without a response byte
    ::close(peer);
}

TEST_F(IdleRuleTest, ReleasedRecordWithARunningWorkerWaits) {
    int peer = -1;
    Connection* record = listed_record(peer);
    // Static, so the lambda can use it without a capture. It keeps its value between runs in one
    // process, hence the reset on the next line.
    static std::atomic<bool> go_on;
    go_on = false;
    ASSERT_TRUE(start_worker(*record, [](Connection&) {
        while (!go_on.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    // The worker still holds a reference to the record, so the walk may not remove it yet,
    // although it is released.
    set_request_state(*record, request_state::released);
    walk_connections();
    EXPECT_TRUE(is_listed(record));
    go_on.store(true);
    // Reading the record is still allowed here, because this fixture starts no server threads and
    // only the test's own walks remove records.
    ASSERT_TRUE(wait_for([&] { return !record->worker_running.load(); }));
    walk_connections();
    EXPECT_FALSE(is_listed(record));
    ::close(peer);
}

TEST_F(IdleRuleTest, ListedConnectionsAreSeen) {
    EXPECT_FALSE(ListedConnections().any());
    int peer = -1;
    Connection* record = listed_record(peer);
    EXPECT_TRUE(ListedConnections().any());
    set_request_state(*record, request_state::released);
    walk_connections();
    EXPECT_FALSE(ListedConnections().any());
    ::close(peer);
}

// A user counts as bound while a listed connection points to it. The binding ends when the walk
// removes the released record, with no separate step to clear it.
TEST_F(IdleRuleTest, BoundUsersAreSeen) {
    UserRecord& user = add_user("taro", "pw");
    int peer = -1;
    Connection* record = listed_record(peer);
    EXPECT_FALSE(is_user_bound(user));
    record->user = &user;
    EXPECT_TRUE(ListedConnections().is_bound(user));
    set_request_state(*record, request_state::released);
    walk_connections();
    EXPECT_FALSE(is_user_bound(user));
    ::close(peer);
}

}  // namespace
}  // namespace qavo

// A page's pieces gathered for the browser socket while a batch lives.
#include "http/page_batch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "http/connection.h"

namespace qavo {
namespace {

// Drains what has reached the peer end so far. MSG_DONTWAIT makes recv return -1 on an empty queue
// instead of blocking, which ends the loop, so an empty string means that nothing has been sent
// yet.
std::string arrived(int peer) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

TEST(PageBatch, GathersUntilItEndsThenLeavesTheSocketToTheBuffer) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto connection = std::make_unique<Connection>();
    connection->browser_socket = pair[0];
    // The buffer gets the address of the connection's field, not the descriptor itself, so the
    // connection has to stay in place while its output is used.
    connection->output.attach_socket(&connection->browser_socket);
    {
        PageBatch batch(*connection);
        connection->output.send("HTTP/1.0 200 OK\r\n");
        connection->output.send("\r\n<html>");
        EXPECT_EQ(arrived(pair[1]), "");
        batch.flush();
        EXPECT_EQ(arrived(pair[1]), "HTTP/1.0 200 OK\r\n\r\n<html>");
        connection->output.send("</html>");
        // The flush passed on what was gathered but did not end the batch: this piece is held back
        // until the scope closes.
        EXPECT_EQ(arrived(pair[1]), "");
    }
    EXPECT_EQ(arrived(pair[1]), "</html>");
    connection->output.send("after");  // straight to the socket again
    EXPECT_EQ(arrived(pair[1]), "after");
    ::close(pair[0]);
    ::close(pair[1]);
}

// browser_socket is left unset and a sink takes the output instead. The text arrives while the
// batch is still alive, so the batch neither gathers here nor detaches the sink when it ends.
TEST(PageBatch, AConnectionWithoutABrowserSocketKeepsItsSink) {
    struct Collect final : ByteSink {
        using ByteSink::write;
        void write(const char* bytes, std::size_t length) override { text.append(bytes, length); }
        std::string text;
    } collect;
    auto connection = std::make_unique<Connection>();
    connection->output.attach_sink(&collect);
    {
        PageBatch batch(*connection);
        connection->output.send("page");
        EXPECT_EQ(collect.text, "page");
    }
    connection->output.send(" more");
    EXPECT_EQ(collect.text, "page more");
}

}  // namespace
}  // namespace qavo

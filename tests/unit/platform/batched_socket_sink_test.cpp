// The sink that sends what is written for a socket in large pieces.
#include "platform/batched_socket_sink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qavo {
namespace {

// The sink writes to socket_, and arrived() shows what has really reached peer_, the other end of
// the pair.
class BatchedSocketSinkTest : public ::testing::Test {
protected:
    BatchedSocketSinkTest() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        socket_ = pair[0];
        peer_ = pair[1];
        // Asks for 1 MiB on both sides. The tests write and read in the same thread, so a send
        // that filled the buffers would wait for a reader that never comes.
        int room = 1 << 20;
        ::setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
    ~BatchedSocketSinkTest() override {
        if (socket_ >= 0) ::close(socket_);
        ::close(peer_);
    }
    // What has arrived so far.
    std::string arrived() {
        // MSG_DONTWAIT ends the loop as soon as nothing is pending. The bytes are taken out of the
        // socket, so the next call returns only what came since.
        std::string bytes;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int socket_ = -1;
    int peer_ = -1;
};

TEST_F(BatchedSocketSinkTest, SmallPiecesWaitForTheFlush) {
    BatchedSocketSink sink(&socket_);
    sink.write("HTTP/1.0 200 OK\r\n");
    sink.write("<html>");
    EXPECT_EQ(arrived(), "");
    sink.flush();
    EXPECT_EQ(arrived(), "HTTP/1.0 200 OK\r\n<html>");
    sink.flush();
    EXPECT_EQ(arrived(), "");
}

TEST_F(BatchedSocketSinkTest, AFullRoomGoesOutAndOrderIsKept) {
    std::string sent;
    std::string before_end;
    {
        BatchedSocketSink sink(&socket_);
        // The rows make 28,890 bytes: 10 of 7, 90 of 8, 900 of 9 and 2000 of 10 bytes.
        for (int i = 0; i < 3000; ++i) {
            std::string piece = "<row " + std::to_string(i) + ">";
            sink.write(piece);
            sent += piece;
        }
        std::string big(3 * BatchedSocketSink::kRoom, 'x');  // larger than the room: straight through
        sink.write(big);
        sent += big;
        sink.write("tail");
        sent += "tail";
        // Must be read inside the block, while the four bytes of "tail" still wait in the sink.
        before_end = arrived();
    }  // the end of the sink sends the rest
    EXPECT_EQ(before_end, sent.substr(0, sent.size() - 4));  // all but the tail went when the room filled
    EXPECT_EQ(before_end + arrived(), sent);
}

TEST_F(BatchedSocketSinkTest, AnotherThreadsBytesGoOutAtOnceAfterTheGatheredOnes) {
    BatchedSocketSink sink(&socket_);
    sink.write("<row 1>");
    // No flush follows: the other thread's write itself sends "<row 1>" and then its own bytes.
    // The join makes sure both are out before arrived() looks.
    std::thread([&] { sink.write("time-out page"); }).join();
    EXPECT_EQ(arrived(), "<row 1>time-out page");
    sink.write("<row 2>");
    EXPECT_EQ(arrived(), "");
}

TEST_F(BatchedSocketSinkTest, ASocketMarkedClosedSendsNothing) {
    int closed = -1;
    BatchedSocketSink sink(&closed);
    sink.write("lost");
    sink.flush();
    EXPECT_EQ(arrived(), "");
}

}  // namespace
}  // namespace qavo

// Assembly of a mail server's replies into lines, and the pass over the
// mail socket.
#include "mail/mail_server_line_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/connection.h"

namespace qavo {
namespace {

// Stands in for the protocol's own handler. It copies each line while the connection still holds
// it and notes beside it which piece of a line it was, so the two vectors always have the same
// length.
class Lines final : public ServerLineHandler {
public:
    bool take_line(Connection& connection) override {
        // The count and the terminator must agree: the byte at line_length is NUL, so the line can
        // be read by length or as a C string.
        EXPECT_EQ(connection.line[connection.line_length], '\0');
        taken.emplace_back(connection.line, static_cast<std::size_t>(connection.line_length));
        // "rest" marks a piece that continues an earlier one and "+" a piece with more to follow.
        // A short line gives "", and a line in three pieces gives "+", "rest+", "rest".
        flags.push_back(std::string(connection.line_is_rest ? "rest" : "") +
                        (connection.line_goes_on ? "+" : ""));
        // The size is compared after the push, so stop_after = 2 still takes the second line and
        // then says stop. It is at least 1 here, which is why 0 never stops.
        return taken.size() != stop_after;
    }
    std::size_t held_for_next_piece(const Connection&) const override { return hold; }
    std::vector<std::string> taken;
    std::vector<std::string> flags;
    std::size_t stop_after = 0;  // 0: never stop
    std::size_t hold = 0;
};

class LineReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<Connection> connection{new Connection};
    Lines lines;

    bool feed(const std::string& bytes) {
        return assemble_server_lines(*connection, bytes.data(), bytes.size(), lines);
    }
};

TEST_F(LineReaderTest, LineEndsAndDroppedBytes) {
    // The length 25 is given because the literal holds a NUL that would otherwise end it. A bare
    // LF ends "1 20", CR LF alone makes an empty line, and "ab\0c\r\r\n" loses its NUL and both
    // CRs.
    EXPECT_TRUE(feed(std::string("+OK ready\r\n1 20\n\r\nab\0c\r\r\n", 25)));
    EXPECT_EQ(lines.taken, (std::vector<std::string>{"+OK ready", "1 20", "", "abc"}));
    EXPECT_EQ(connection->line_length, 0);
}

TEST_F(LineReaderTest, ALineMayArriveInAnyPieces) {
    const std::string reply = "+OK 2 messages\r\n1 120\r\n2 4000\r\n.\r\n";
    // Both ends are included, so either feed may be empty, and one of the cuts falls between CR
    // and LF. Each round ends with a whole line, so nothing is left over for the next.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        lines.taken.clear();
        feed(reply.substr(0, cut));
        feed(reply.substr(cut));
        EXPECT_EQ(lines.taken, (std::vector<std::string>{"+OK 2 messages", "1 120", "2 4000", "."})) << cut;
    }
}

TEST_F(LineReaderTest, ALongLineIsHandedOnInPiecesWithoutLosingAByte) {
    std::string long_line;
    for (int i = 0; i < 10000; ++i) {
        long_line += static_cast<char>('a' + i % 26);
    }
    // 10000 bytes come out as 4095 + 4095 + 1810. The second piece takes 905 bytes from the first
    // feed and 3190 from the second.
    feed(long_line.substr(0, 5000));
    feed(long_line.substr(5000) + "\r\nnext\r\n");
    ASSERT_EQ(lines.taken.size(), 4u);
    EXPECT_EQ(lines.taken[0].size(), 4095u);
    EXPECT_EQ(lines.taken[1].size(), 4095u);
    EXPECT_EQ(lines.taken[0] + lines.taken[1] + lines.taken[2], long_line);
    EXPECT_EQ(lines.taken[3], "next");
}

TEST_F(LineReaderTest, PiecesSayWhereTheirLineGoesOnAndMayHoldBytesBack) {
    std::string long_line(9000, 'x');
    // Bytes held back open the next piece, so none is lost: 9000 = 4092 + 4092 + 816.
    lines.hold = 3;
    feed(long_line + "\r\nnext\r\n");
    ASSERT_EQ(lines.taken.size(), 4u);
    EXPECT_EQ(lines.taken[0].size(), 4092u);  // 4095 less the 3 held back
    EXPECT_EQ(lines.taken[1].size(), 4092u);
    EXPECT_EQ(lines.taken[0] + lines.taken[1] + lines.taken[2], long_line);
    EXPECT_EQ(lines.flags, (std::vector<std::string>{"+", "rest+", "rest", ""}));
    EXPECT_EQ(lines.taken[3], "next");
}

// CRs and NULs are dropped wherever they stand, also where a piece ends:
// the room counts only the bytes kept.
TEST_F(LineReaderTest, DroppedBytesAroundTheRoomOfALine) {
    for (std::size_t at : {4093u, 4094u, 4095u, 4096u}) {
        for (std::size_t cut : {1u, 4094u, 4095u, 4097u, 6000u}) {
            std::string line(8000, 'y');
            line[at] = '\r';
            line[at + 2] = '\0';
            std::string kept = line;
            // The later byte is erased first, since erasing at `at` would shift it. The 7998 bytes
            // kept split into 4095 and 3903.
            kept.erase(at + 2, 1);
            kept.erase(at, 1);
            std::string bytes = line + "\r\nnext\r\n";
            lines.taken.clear();
            feed(bytes.substr(0, cut));
            feed(bytes.substr(cut));
            ASSERT_EQ(lines.taken.size(), 3u) << at << " " << cut;
            EXPECT_EQ(lines.taken[0], kept.substr(0, 4095)) << at << " " << cut;
            EXPECT_EQ(lines.taken[1], kept.substr(4095)) << at << " " << cut;
            EXPECT_EQ(lines.taken[2], "next");
        }
    }
}

TEST_F(LineReaderTest, ALineOfExactlyTheRoomIsOneLine) {
    std::string full(4095, 'x');
    // A full line may be handed on only when its end or another kept byte arrives; otherwise an
    // empty last piece would follow it.
    feed(full + "\r\n" + full + "\n");
    EXPECT_EQ(lines.taken, (std::vector<std::string>{full, full}));
}

TEST_F(LineReaderTest, TheBytesAfterTheLastLineAreIgnoredWhenTheHandlerStops) {
    lines.stop_after = 2;
    EXPECT_FALSE(feed("+OK\r\n+OK Logging out.\r\nrest\r\npartial"));
    EXPECT_EQ(lines.taken, (std::vector<std::string>{"+OK", "+OK Logging out."}));
}

TEST_F(LineReaderTest, EveryLineRefreshesTheTimeOfLastActivity) {
    connection->last_activity.store(5);
    feed("+OK\r\n");
    EXPECT_GT(connection->last_activity.load(), 5);
}

class SocketPassTest : public LineReaderTest {
protected:
    // The connection gets one end of a socket pair and the test plays the server on the other.
    SocketPassTest() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        connection->mail_socket = pair[0];
        server_ = pair[1];
    }
    ~SocketPassTest() override {
        ::close(connection->mail_socket);
        // A test that closes the server's end sets it to -1, so that the descriptor is not closed
        // twice.
        if (server_ >= 0) ::close(server_);
    }
    void server_sends(const std::string& bytes) { ASSERT_EQ(::send(server_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())); }
    int server_ = -1;
};

TEST_F(SocketPassTest, NothingArrivedIsIdle) {
    EXPECT_EQ(read_server_lines(*connection, 0, lines), ServerRead::idle);
    EXPECT_TRUE(lines.taken.empty());
}

TEST_F(SocketPassTest, BytesEndTheWaitAsSoonAsTheyArrive) {
    // A pass that slept its whole wait would hold this test for ten minutes.
    std::thread sender([this] { server_sends("+OK hello\r\n"); });
    EXPECT_EQ(read_server_lines(*connection, 600000, lines), ServerRead::read);
    sender.join();
    EXPECT_EQ(lines.taken, (std::vector<std::string>{"+OK hello"}));
}

TEST_F(SocketPassTest, AClosedConnectionIsAFailureAfterItsLastBytes) {
    server_sends("+OK bye\r\n");
    ::close(server_);
    server_ = -1;
    // Bytes sent before the close are still delivered; the end of the stream shows only in the
    // next pass.
    EXPECT_EQ(read_server_lines(*connection, 1000, lines), ServerRead::read);
    EXPECT_EQ(read_server_lines(*connection, 1000, lines), ServerRead::failed);
    EXPECT_EQ(lines.taken, (std::vector<std::string>{"+OK bye"}));
}

TEST_F(SocketPassTest, AStoppingHandlerIsReported) {
    lines.stop_after = 1;
    server_sends("+OK\r\nmore\r\n");
    EXPECT_EQ(read_server_lines(*connection, 1000, lines), ServerRead::stopped);
}

}  // namespace
}  // namespace qavo

// The control socket: its file and mode, a stale file replaced, the peer's
// uid, and messages that carry descriptors.
#include "platform/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

class ControlSocketTest : public ::testing::Test {
protected:
    std::string path() const { return (work.path() / "qavo.control").string(); }

    ScopedWorkFolder work;
};

TEST_F(ControlSocketTest, TheSocketFileIsForTheOwnerOnlyAndAStaleOneIsReplaced) {
    // An ordinary file in the way would make bind() fail with "address in use", so listening
    // succeeds only if the file is removed first.
    work.put("qavo.control", "left by a killed server");
    int listening = listen_on_control_socket(path());
    ASSERT_GE(listening, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    int client = connect_to_control_socket(path());
    EXPECT_GE(client, 0);
    ::close(client);
    ::close(listening);
    EXPECT_LT(connect_to_control_socket(path()), 0);  // nobody listens any more
}

TEST_F(ControlSocketTest, APathTooLongForTheAddressIsRefused) {
    // The path has 205 bytes, while a Unix socket address on Linux has room for 108. It must be
    // refused, not shortened to some other name.
    EXPECT_LT(listen_on_control_socket("/tmp/" + std::string(200, 'x')), 0);
}

TEST_F(ControlSocketTest, TheKernelTellsThePeersUid) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A start value that the call has to overwrite. Both ends of the pair belong to this process,
    // so the peer's uid is its own.
    uid_t uid = 12345;
    EXPECT_TRUE(peer_user_id(pair[0], uid));
    EXPECT_EQ(uid, ::getuid());
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(ControlSocketTest, AMessageArrivesWholeWithItsDescriptors) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The explicit count 10 keeps both NUL bytes, where a plain literal would stop after "user".
    // The 50000 bytes may take several reads to arrive.
    const std::string sizes[] = {std::string(1, 'a'), std::string("user\0list\0", 10), std::string(50000, 'z')};
    for (const std::string& bytes : sizes) {
        // Sends from a second thread, because a large message can fill the socket buffer and block
        // until the receiver below reads.
        std::thread sender([&] { EXPECT_TRUE(send_control_message(pair[0], bytes, {pipe_ends[1]})); });
        std::string received;
        std::vector<int> fds;
        EXPECT_TRUE(receive_control_message(pair[1], received, fds));
        sender.join();
        EXPECT_EQ(received, bytes);
        ASSERT_EQ(fds.size(), 1u);
        // The passed descriptor is the pipe's writing end.
        ASSERT_EQ(::write(fds[0], "x", 1), 1);
        // The byte written through the received descriptor comes out of the original pipe, so it
        // refers to the same pipe and not just to a valid number.
        char got = 0;
        ASSERT_EQ(::read(pipe_ends[0], &got, 1), 1);
        EXPECT_EQ(got, 'x');
        ::close(fds[0]);
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(ControlSocketTest, AnEndedOrOversizedMessageIsNoMessage) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_FALSE(send_control_message(pair[0], std::string(kMaxControlMessage + 1, 'x'), {}));
    // A length that promises more than arrives before the end.
    const char truncated[] = {10, 0, 0, 0, 'a', 'b'};
    // The first four bytes are the number 10 in little-endian order, but only "ab" follows. The
    // shutdown ends the stream, so the receiver fails instead of waiting for the other eight
    // bytes.
    ASSERT_EQ(::send(pair[0], truncated, sizeof truncated, 0), static_cast<ssize_t>(sizeof truncated));
    ::shutdown(pair[0], SHUT_WR);
    std::string received;
    std::vector<int> fds;
    EXPECT_FALSE(receive_control_message(pair[1], received, fds));
    EXPECT_TRUE(fds.empty());
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace qavo

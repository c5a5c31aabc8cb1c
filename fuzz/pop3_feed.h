// A POP3 session fed with what a mail server sends, without a server: the
// session's end of a socket pair stands for the mail socket, so the
// commands it sends go somewhere (the other end is emptied after each
// input), and the server's bytes are given to the session's line reader in
// pieces, as they arrive over the network.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/byte_sink.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "mail/mail_server_line_reader.h"
#include "pop3/pop3_reply_step.h"
#include "pop3/pop3_session.h"

namespace qavo {

class FuzzMailSocket {
public:
    FuzzMailSocket() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            std::abort();
        }
        session_end_ = ends[0];
        server_end_ = ends[1];
    }
    int session_end() const { return session_end_; }
    // Drops what the session sent.
    void drain() const {
        char bytes[4096];
        while (::read(server_end_, bytes, sizeof bytes) > 0) {
        }
    }

private:
    int session_end_ = -1;
    int server_end_ = -1;
};

// A connection of the logged-in fuzz user (fuzz_user.h) in `state`, its
// output going to `page` and its mail socket the session's end of `socket`.
inline std::unique_ptr<Connection> fuzz_mail_connection(UserRecord& user, ByteSink& page,
                                                        const FuzzMailSocket& socket, std::int16_t state) {
    auto connection = std::make_unique<Connection>();
    connection->output.attach_sink(&page);
    connection->user = &user;
    connection->login_flag = 1;
    connection->login_name = "taro";
    connection->link_suffix = "?user=taro?check=12345";
    connection->mail_socket = socket.session_end();
    connection->request_state.store(state);
    return connection;
}

// Feeds `size` bytes in pieces of `piece` bytes to the session's reply step
// until they are used up or the session ends.
inline void feed_pop3_replies(Pop3Session& session, const char* bytes, std::size_t size, std::size_t piece) {
    Pop3ReplyStep reply_step(session);
    for (std::size_t at = 0; at < size && !session.stopped(); at += piece) {
        std::size_t length = size - at < piece ? size - at : piece;
        if (!assemble_server_lines(session.connection, bytes + at, length, reply_step)) {
            return;
        }
    }
}

}  // namespace qavo

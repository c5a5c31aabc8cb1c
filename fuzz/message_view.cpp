// The message view as a POP3 session feeds it: the input is what the mail
// server sends after the reply to STAT, that is the reply to RETR (a whole
// mail) and, for a split message, the replies to the search for its further
// parts, given to the session's line reader in pieces. This reaches the
// header collection, the MIME part plan, the body decoding (base64,
// quoted-printable, EUC-JP and other charsets), part files, the HTML part
// through the sanitiser and the joining of split messages. The first byte
// chooses the piece size and whether the page or the text file is made.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "mail/attachment_cleanup.h"
#include "mail/mail_server_line_reader.h"
#include "message_view/message_view.h"
#include "pop3/pop3_reply_step.h"
#include "pop3/pop3_session.h"
#include "pop3/retr_handlers.h"
#include "fuzz_folder.h"
#include "fuzz_user.h"

namespace {

using namespace qavo;

// The session's end of a socket pair stands for the mail socket, so the
// commands the view sends (TOP and RETR of the search, QUIT) go somewhere;
// the other end is emptied after each input.
struct MailSocketPair {
    int session_end = -1;
    int server_end = -1;
    MailSocketPair() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            std::abort();
        }
        session_end = ends[0];
        server_end = ends[1];
    }
    void drain() const {
        char bytes[4096];
        while (::read(server_end, bytes, sizeof bytes) > 0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const MailSocketPair sockets;
    static const bool lent = (lend_message_view(retr_handlers()), true);
    (void)lent;
    fuzz_folder();
    UserRecord& user = configure_fuzz_user();
    StringSink page;
    auto connection = std::make_unique<Connection>();
    connection->output.attach_sink(&page);
    connection->user = &user;
    connection->login_flag = 1;
    connection->login_name = "taro";
    connection->link_suffix = "?user=taro?check=12345";
    connection->mail_socket = sockets.session_end;
    connection->message_number = 1;
    connection->browser_flags = static_cast<std::uint16_t>(data[0] >> 7);
    connection->request_state.store((data[0] & 0x40) != 0 ? request_state::message_as_text
                                                          : request_state::one_message);
    {
        Pop3Session session(*connection);
        session.set_progress(pop3_progress::stat_or_login);
        Pop3ReplyStep reply_step(session);
        static const char kStatReply[] = "+OK 1 1000\r\n";
        if (assemble_server_lines(*connection, kStatReply, sizeof kStatReply - 1, reply_step)) {
            std::size_t piece = data[0] % 64 + 1;
            for (std::size_t at = 1; at < size && !session.stopped(); at += piece) {
                std::size_t length = size - at < piece ? size - at : piece;
                if (!assemble_server_lines(*connection, reinterpret_cast<const char*>(data + at), length,
                                           reply_step)) {
                    break;
                }
            }
        }
        drop_unfinished_part_file(*connection);
    }
    connection->mail_socket = -1;
    sockets.drain();
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder() / "temp", ignored);
    return 0;
}

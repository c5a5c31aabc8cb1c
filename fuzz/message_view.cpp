// The message view as a POP3 session feeds it: the input is what the mail
// server sends after the reply to STAT, that is the reply to RETR (a whole
// mail) and, for a split message, the replies to the search for its further
// parts, given to the session's line reader in pieces. This reaches the
// header collection, the MIME part plan, the body decoding (base64,
// quoted-printable, EUC-JP and other charsets), part files, the HTML part
// through the sanitiser and the joining of split messages. The first byte
// chooses the piece size and whether the page or the text file is made.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "mail/attachment_cleanup.h"
#include "message_view/message_view.h"
#include "pop3/pop3_session.h"
#include "pop3/retr_handlers.h"
#include "fuzz_folder.h"
#include "fuzz_user.h"
#include "pop3_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using namespace qavo;
    static const FuzzMailSocket socket;
    static const bool lent = (lend_message_view(retr_handlers()), true);
    (void)lent;
    fuzz_folder();
    UserRecord& user = configure_fuzz_user();
    StringSink page;
    auto connection = fuzz_mail_connection(
        user, page, socket, (data[0] & 0x40) != 0 ? request_state::message_as_text : request_state::one_message);
    connection->message_number = 1;
    connection->browser_flags = static_cast<std::uint16_t>(data[0] >> 7);
    {
        Pop3Session session(*connection);
        session.set_progress(pop3_progress::stat_or_login);
        static const char kStatReply[] = "+OK 1 1000\r\n";
        feed_pop3_replies(session, kStatReply, sizeof kStatReply - 1, sizeof kStatReply);
        feed_pop3_replies(session, reinterpret_cast<const char*>(data + 1), size - 1, data[0] % 64 + 1);
        drop_unfinished_part_file(*connection);
    }
    connection->mail_socket = -1;
    socket.drain();
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder() / "temp", ignored);
    return 0;
}

// A POP3 conversation from the server's greeting on: the login (USER and
// PASS, or APOP with the greeting's time stamp), STAT, CAPA, the mail list
// from LIST and the headers of TOP replies, and deletions before the list.
// The input is everything the server sends; the first byte chooses the
// piece size, APOP, and whether messages 2 and 3 are deleted first.
#include <cstdint>
#include <memory>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "pop3/pop3_session.h"
#include "fuzz_user.h"
#include "pop3_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using namespace qavo;
    static const FuzzMailSocket socket;
    UserRecord& user = configure_fuzz_user();
    bool apop = (data[0] & 0x40) != 0;
    user.apop_flag = apop ? 1 : 0;
    configuration().settings.may_change_apop_flag = true;
    bool deletions = (data[0] & 0x80) != 0;
    StringSink page;
    auto connection = fuzz_mail_connection(user, page, socket,
                                           deletions ? request_state::delete_then_list : request_state::mail_list);
    if (deletions) {
        connection->delete_list = "2,3,";
    }
    {
        Pop3Session session(*connection);
        session.set_progress(apop ? pop3_progress::apop_greeting : pop3_progress::greeting);
        feed_pop3_replies(session, reinterpret_cast<const char*>(data + 1), size - 1, data[0] % 64 + 1);
    }
    connection->mail_socket = -1;
    socket.drain();
    return 0;
}

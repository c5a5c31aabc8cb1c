// The attachment links of the message view as the router and the download
// states take them: names escaped in the link, the link suffix after them,
// and a download that goes on without pausing between its pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/local_seconds.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "message_view/attachment_slots.h"
#include "server/request_dispatcher.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

class AttachmentRouteTest : public HttpFixture {};

TEST_F(AttachmentRouteTest, LinksOfTheMessageViewFindTheirSlot) {
    UserRecord& user = add_user("taro", "pw");
    const std::vector<std::string> names = {"plain.zip", "Quarterly Report 2024.pdf", "a?b#c%d&e.txt",
                                            "\x95\x5C.xls"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        user.attachment_file_names[i] = names[i];
    }
    user.attachment_slot_counter = static_cast<int>(names.size());
    for (const char* suffix : {"", "?lang=eng", "?user=taro?check=5", "?user=taro?check=5?lang=eng"}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            reset_connection();
            std::string link = "/mail/~taro/";
            append_link_path(link, names[i]);
            get(link + suffix);
            EXPECT_EQ(connection->page_code, page_code::attachment) << link << suffix;
            EXPECT_EQ(connection->message_number, static_cast<int>(i)) << link << suffix;
        }
    }
}

TEST_F(AttachmentRouteTest, TheNextPieceIsSentWithoutAPause) {
    UserRecord& user = add_user("taro", "pw");
    work.put("temp/taro/big.bin", std::string(3 * 4096 + 10, 'b'));
    user.attachment_file_names[0] = "big.bin";
    user.attachment_slot_counter = 1;
    user.login_check_value = 5;
    user.list_time = local_seconds_now();
    get("/mail/~taro/big.bin?user=taro?check=5");
    dispatch_request(*connection);
    run_page_step(*connection);
    ASSERT_EQ(get_request_state(*connection), request_state::attachment_sending);
    for (int piece = 0; piece < 3; ++piece) {
        std::uint64_t before = page_thread_generation();
        run_page_step(*connection);
        EXPECT_EQ(get_request_state(*connection), request_state::attachment_sending);
        EXPECT_GT(page_thread_generation(), before);  // the page thread walks again at once
    }
    run_page_step(*connection);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_EQ(body().size(), 3u * 4096 + 10);
}

}  // namespace
}  // namespace qavo

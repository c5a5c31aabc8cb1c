// The reply context the message view leaves for a reply.
#include "message_view/message_view_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/user_record.h"
#include "message_view/reply_context.h"

namespace qavo {
namespace {

// The ids to refer to come from References, or from In-Reply-To when that is empty, and the
// Message-Id goes last. In the second case <b@x> is in both fields but stands only once.
TEST(MessageViewPage, ReplyContext) {
    struct Case {
        std::string message_id;
        std::string references;
        std::string in_reply_to;
        std::string reply_references;
    };
    // With this id of 60 bytes, two old ids and <new@x> make 270 bytes with their blanks. The
    // third old id would make 371, so the oldest is dropped.
    std::string id60 = "<" + std::string(58, 'm') + ">";
    std::string old_id = "<" + std::string(98, 'o') + ">";  // 100 bytes
    const std::vector<Case> cases = {
        {"<m@x>", "", "", "<m@x>"},
        {"<m@x>", "<a@x> <b@x>", "<b@x>", "<a@x> <b@x> <m@x>"},
        {"<m@x>", "", "<b@x>", "<b@x> <m@x>"},
        {"", "<a@x>", "", "<a@x>"},
        // Only the newest ids that fit 299 bytes with the Message-Id stay.
        {id60, old_id + " " + old_id + " " + old_id + " <new@x>", "",
         old_id + " " + old_id + " <new@x> " + id60},
    };
    for (const Case& c : cases) {
        UserRecord user;
        take_reply_context(user, c.message_id, c.references, c.in_reply_to);
        EXPECT_EQ(std::string(user.reply_message_id.view()), c.message_id);
        EXPECT_EQ(std::string(user.reply_references.view()), c.reply_references) << c.references;
        EXPECT_LE(user.reply_references.size(), 299u);
    }
}

}  // namespace
}  // namespace qavo

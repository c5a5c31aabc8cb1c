// The URL encoding of the message view's links and the reply context.
#include "mail/message_view_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/user_record.h"
#include "mail/reply_context.h"

namespace qavo {
namespace {

// Letters, digits and the four characters "*-._" pass unchanged, and other bytes become "%" with
// two upper-case hex digits. A space is written as %20, not as "+".
TEST(MessageViewPage, UrlEncoding) {
    struct Case {
        std::string text;
        // Size of the target including the NUL. "abc%40" needs 6 bytes and the NUL, so with room 6
        // the "@" is left out whole rather than cut, and with room 7 it fits but the "d" does not.
        std::size_t room;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"<id.123@host>", 4096, "%3Cid.123%40host%3E"},
        {"Taro <taro@example.jp>", 4096, "Taro%20%3Ctaro%40example.jp%3E"},
        {"a+b,c/d:e;f=g?h[i\\j]k^l`m%n", 4096, "a%2Bb%2Cc%2Fd%3Ae%3Bf%3Dg%3Fh%5Bi%5Cj%5Dk%5El%60m%25n"},
        {"!\"#$&'()*-._~{|}", 4096, "%21%22%23%24%26%27%28%29*-._%7E%7B%7C%7D"},
        {"\x95\x5C", 4096, "%95%5C"},
        // The encoding stops before a byte that would not fit with the NUL.
        {"abc@d", 6, "abc"},
        {"abc@d", 7, "abc%40"},
        {"abcd", 4, "abc"},
    };
    for (const Case& c : cases) {
        char target[4096];
        url_encode(target, c.text.c_str(), c.room);
        EXPECT_EQ(std::string(target), c.encoded) << c.text << " " << c.room;
    }
}

// The new references are the old ones followed by the Message-Id. In-Reply-To stands in only when
// References is empty.
TEST(MessageViewPage, ReplyContext) {
    struct Case {
        std::string message_id;
        std::string references;
        std::string in_reply_to;
        std::string reply_references;
    };
    // In the last row all ids together would take 371 bytes with their spaces. Dropping the oldest
    // 100-byte id and its space leaves 270, which fits.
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

/*
 * Checks how parse_headers spreads one section of collected header lines over a connection, its
 * user record and the returned result. The fixture's parse() refills the collector on each call,
 * while the connection and the user last for the whole test, so a second call acts like the header
 * of a part inside the same message. Tests that depend on state such as the slot counter or
 * part_start set it before they parse.
 */
#include "pop3/header_section_fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/user_record.h"
#include "http/connection.h"

namespace qavo {
namespace {

class HeaderParseTest : public ::testing::Test {
protected:
    HeaderParseResult parse(const std::vector<std::string>& lines, bool separator_allowed = true) {
        headers->reset();
        for (const std::string& line : lines) {
            headers->add_line(line);
        }
        return parse_headers(*connection, *headers, separator_allowed);
    }

    std::unique_ptr<Connection> connection{new Connection};
    std::unique_ptr<HeaderCollector> headers = std::make_unique<HeaderCollector>();
    std::unique_ptr<UserRecord> user = std::make_unique<UserRecord>();
};

TEST_F(HeaderParseTest, FieldsGoIntoTheConnection) {
    HeaderParseResult result =
        parse({"Subject: hello", "From: a@example.com", "To: b@example.com", "Cc: c@example.com",
               "Reply-To: r@example.com", "Date: Tue, 5 Mar 2002 10:20:30 +0900",
               "Message-Id: <m@x>", "References: <p@x>", "In-Reply-To: <p@x>",
               "Content-Type: text/plain;", " charset=iso-2022-jp",
               "Content-Transfer-Encoding: quoted-printable", "X-Mailer: Microsoft Outlook"});
    EXPECT_EQ(connection->subject.view(), "hello");
    EXPECT_EQ(connection->from.view(), "a@example.com");
    EXPECT_EQ(connection->to.view(), "b@example.com");
    EXPECT_EQ(connection->cc.view(), "c@example.com");
    EXPECT_EQ(connection->reply_to.view(), "r@example.com");
    EXPECT_EQ(connection->date.view(), "Tue, 5 Mar 2002 10:20:30 +0900");
    EXPECT_EQ(connection->message_id.view(), "<m@x>");
    EXPECT_EQ(connection->references.view(), "<p@x>");
    EXPECT_EQ(connection->in_reply_to.view(), "<p@x>");
    // Encodings are held as numbers: quoted-printable gives 2 here, and base64 gives 1 in the next
    // test.
    EXPECT_EQ(connection->transfer_decoding, 2);
    EXPECT_EQ(connection->mailer_flag, 1);
    // The folded line is joined to the one before it, its leading blank serving as the space.
    EXPECT_EQ(result.content_type, "text/plain; charset=iso-2022-jp");
}

TEST_F(HeaderParseTest, FieldsMissingFromThePartStayAsTheyWere) {
    parse({"Subject: message", "From: a@example.com", "Content-Transfer-Encoding: base64",
           "X-Mailer: Microsoft Outlook"});
    // The headers of a part: no Subject, an unknown encoding, another mailer.
    HeaderParseResult result = parse({"Content-Transfer-Encoding: 7bit", "X-Mailer: other"});
    EXPECT_EQ(connection->subject.view(), "message");
    EXPECT_EQ(connection->from.view(), "a@example.com");
    EXPECT_EQ(connection->transfer_decoding, 1);
    EXPECT_EQ(connection->mailer_flag, 1);
    EXPECT_EQ(result.content_type, "");  // no Content-Type: the kind stays
}

TEST_F(HeaderParseTest, ContentIdGoesToTheCurrentSlot) {
    connection->user = user.get();
    user->attachment_slot_counter = 2;
    // The stale value shows that parsing replaces the content of slot 2, the one the counter
    // names.
    user->attachment_content_ids[2] = "old";
    parse({"Content-Type: image/png", "Content-ID: <img@x>"});
    EXPECT_EQ(user->attachment_content_ids[2].view(), "img@x");
    // A part without a Content-ID empties the slot.
    parse({"Content-Type: image/png"});
    EXPECT_EQ(user->attachment_content_ids[2].view(), "");
    // Beyond the ten slots nothing is written.
    user->attachment_slot_counter = kAttachmentSlots;
    parse({"Content-ID: <img@x>"});
    // Slot 2 was emptied by the parse before, so an id found here would come from this last one.
    for (const auto& id : user->attachment_content_ids) {
        EXPECT_TRUE(id.empty());
    }
}

TEST_F(HeaderParseTest, PartSeparatorWhenANewPartBegins) {
    struct Case {
        std::int16_t part_start;
        bool allowed;
        std::vector<std::string> lines;
        bool separator;
    };
    // A separator needs part_start set, the caller's permission and no Content-ID among the lines.
    // The last row also changes the type, but the check after the loop shows that a Content-ID
    // alone is enough to prevent it.
    const Case cases[] = {
        {1, true, {"Content-Type: text/plain"}, true},
        {0, true, {"Content-Type: text/plain"}, false},
        {1, false, {"Content-Type: text/plain"}, false},  // split-message search
        {1, true, {"Content-Type: image/png", "Content-ID: <i@x>"}, false},
    };
    connection->user = user.get();
    for (const Case& c : cases) {
        connection->part_start = c.part_start;
        EXPECT_EQ(parse(c.lines, c.allowed).part_separator, c.separator) << c.lines[0];
    }
    // Without a bound user the Content-ID still decides.
    connection->user = nullptr;
    connection->part_start = 1;
    EXPECT_FALSE(parse({"Content-ID: <i@x>"}).part_separator);
}

TEST_F(HeaderParseTest, ParseEndsTheFieldBeingCollected) {
    headers->reset();
    headers->add_line("Subject: part one");
    headers->add_line(" and two");
    // No further field follows, so the Subject is still open here. parse_headers has to close it,
    // or its text would be missing from the connection.
    parse_headers(*connection, *headers, true);
    EXPECT_EQ(connection->subject.view(), "part one and two");
    EXPECT_EQ(headers->dump(), "Subject: part one and two\n");
}

}  // namespace
}  // namespace qavo

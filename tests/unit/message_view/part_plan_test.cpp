// The part plan (kinds, slot names, part-file plans, boundaries), the
// boundary test and the moves of the split-message state.
#include "message_view/part_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/user_record.h"
#include "mime/mime_kind.h"
#include "http/connection.h"
#include "message_view/body_decoder.h"
#include "message_view/partial_messages.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

// Each test gets a fresh fixture, so state carries over only inside a test. Since connection->user
// points at this fixture's own user, a test can set or read the slots through user and see what
// the called functions did through the connection.
class MimeDispatcherTest : public PageFixture {
protected:
    MimeDispatcherTest() {
        user.pop3_user = "taro";
        connection->user = &user;
        connection->request_state.store(request_state::one_message);
        connection->progress_code.store(7);
    }

    ScopedWorkFolder work;
    UserRecord user;
};

// The first four members are the input of one dispatch_content_type call, and the rest are the
// expected connection state, plan and slot name.
struct KindCase {
    std::string content_type;
    // The rows with an empty or blank content type expect this kind back unchanged, so it matters
    // what the part had before.
    std::int16_t kind_before;
    bool in_part;        // the part-header flag is set
    bool message_level;  // the message's own header section
    std::int16_t kind;
    bool leave_preformatted;
    // The named image/gif rows show the rule: with the part-header flag or message_level set a
    // file is planned, with neither the part is still an image but gets no file.
    bool open_file;
    bool image;
    std::string slot_name;  // "" when no name is taken
};

TEST_F(MimeDispatcherTest, KindsAndPlans) {
    using namespace mime_kind;
    // The kind can depend on more than the type: text/plain under an alternative becomes
    // alternative_text, and application/octet-stream named "d.HTML" is treated as HTML because of
    // its extension. A file part without a name gets one made from its slot, "noname0.dat" for
    // slot 0.
    const std::vector<KindCase> cases = {
        {"text/plain; charset=iso-2022-jp", other, false, true, text, false, false, false, ""},
        {"TEXT/PLAIN", image, true, false, text, false, false, false, ""},
        {"text/plain", alternative, true, false, alternative_text, false, false, false, ""},
        {"text/html; charset=iso-2022-jp", text, true, false, html, true, true, false, "noname0.dat"},
        {"text/html; name=\"page.htm\"", text, false, true, html, true, true, false, "page.htm"},
        {"image/jpeg; name=\"a.jpg\"", text, true, false, image, false, true, true, "a.jpg"},
        {"image/gif; name=\"b.gif\"", text, false, true, image, false, true, true, "b.gif"},
        {"image/gif; name=\"b.gif\"", text, false, false, image, false, false, true, "b.gif"},
        {"application/zip; name=\"c.zip\"", text, true, false, other, false, true, false, "c.zip"},
        {"application/pdf", text, false, true, other, false, true, false, "noname0.dat"},
        {"application/octet-stream; name=\"d.HTML\"", text, true, false, html, true, true, false, "d.HTML"},
        {"audio/basic; name=\"e.au\"", text, true, false, other, false, true, false, "e.au"},
        {"message/rfc822", text, true, false, text, false, false, false, ""},
        {"message/partial; id=\"x\"; number=2; total=3", text, false, true, other, false, false, false, ""},
        {"multipart/mixed; boundary=\"b\"", text, false, true, multipart, false, false, false, ""},
        {"multipart/alternative; boundary=\"b\"", text, true, false, alternative, false, false, false, ""},
        {"", image, true, false, image, false, false, false, ""},
        {"   ", html, true, false, html, false, false, false, ""},
    };
    for (const KindCase& c : cases) {
        // Deciding stores the name in the current slot but does not move the slot counter on, so
        // every row finds its name in slot 0. Without this clear, a row that takes no name would
        // still see the one from the row before.
        user.attachment_file_names[0].clear();
        connection->mime_kind = c.kind_before;
        connection->part_header_flag = c.in_part ? 1 : 0;
        // The multipart rows add a boundary to the table and the message/partial row reads split
        // parameters, so both are put back before each row.
        connection->split_state = 0;
        connection->upload_counter = 0;
        PartPlan plan = dispatch_content_type(*connection, c.content_type, c.message_level);
        EXPECT_EQ(connection->mime_kind, c.kind) << c.content_type;
        EXPECT_EQ(plan.leave_preformatted, c.leave_preformatted) << c.content_type;
        EXPECT_EQ(plan.open_file, c.open_file) << c.content_type;
        EXPECT_EQ(plan.image, c.image) << c.content_type;
        EXPECT_EQ(std::string(user.attachment_file_names[0].view()), c.slot_name) << c.content_type;
    }
    EXPECT_EQ(sink.text, "");  // deciding writes nothing
}

// The charset is compared as a whole value, without regard to case or quotes and at any position
// among the parameters. A search for the substring "euc-jp" would wrongly accept the x-euc-jp row.
TEST_F(MimeDispatcherTest, EucJpTextDecodesAsEucJp) {
    const std::vector<std::pair<std::string, std::int16_t>> cases = {
        {"text/plain; charset=euc-jp", kDecodingEucJp},
        {"text/plain; charset=\"EUC-JP\"", kDecodingEucJp},
        {"text/plain;charset=euc-jp; format=flowed", kDecodingEucJp},
        {"text/plain; format=flowed; charset=euc-jp", kDecodingEucJp},  // wherever it stands
        {"text/plain; charset=x-euc-jp", kDecodingNone},  // read by iconv instead
        {"text/plain; charset=iso-2022-jp", kDecodingNone},
    };
    for (const auto& [content_type, decoding] : cases) {
        // The last two rows expect no decoding and follow rows that set EUC-JP, so a value left
        // over from them would fail the test.
        connection->transfer_decoding = kDecodingNone;
        dispatch_content_type(*connection, content_type, false);
        EXPECT_EQ(connection->transfer_decoding, decoding) << content_type;
    }
}

// Running out of slots costs a part its file, not its kind: the image stays an image and HTML
// still leaves the preformatted text.
TEST_F(MimeDispatcherTest, NoSlotLeftGivesNoName) {
    // Slots count from 0, so a counter equal to kAttachmentSlots is one past the last slot and
    // none can be taken.
    user.attachment_slot_counter = kAttachmentSlots;
    connection->part_header_flag = 1;
    PartPlan plan = dispatch_content_type(*connection, "image/png; name=\"x.png\"", false);
    EXPECT_EQ(connection->mime_kind, mime_kind::image);
    EXPECT_FALSE(plan.open_file);
    plan = dispatch_content_type(*connection, "text/html", false);
    EXPECT_TRUE(plan.leave_preformatted);  // the HTML is still not preformatted
    EXPECT_FALSE(plan.open_file);
    // In KindsAndPlans, where a slot is free, the same type ends as text; with the slots used up
    // it ends as other.
    dispatch_content_type(*connection, "message/rfc822", false);
    EXPECT_EQ(connection->mime_kind, mime_kind::other);
}

// Every multipart type dispatched adds its boundary to upload_names, with upload_counter as the
// number of entries. The entries keep the order of arrival and are stored without quotes.
TEST_F(MimeDispatcherTest, BoundaryTable) {
    for (const char* type : {"multipart/mixed; boundary=\"outer\"", "multipart/alternative; boundary=inner",
                             "multipart/report; report-type=delivery-status; boundary=\"rep\""}) {
        dispatch_content_type(*connection, type, false);
    }
    ASSERT_EQ(connection->upload_counter, 3);
    EXPECT_STREQ(connection->upload_names[0], "outer");
    EXPECT_STREQ(connection->upload_names[1], "inner");
    EXPECT_STREQ(connection->upload_names[2], "rep");

    struct Case {
        std::string line;
        // Length of the boundary that matched, without the leading "--" and whatever follows it; 0
        // means no match.
        std::size_t length;
    };
    // The line must start with "--" and a stored boundary in the same case, and anything may
    // follow. So "--outerX" still matches "outer" with length 5, while "--oute" is too short to
    // match.
    const std::vector<Case> cases = {
        {"--outer", 5}, {"--outer--", 5}, {"--inner  ", 5}, {"--rep", 3}, {"--outerX", 5},
        {"--Outer", 0}, {"-outer", 0},    {"outer", 0},     {"--", 0},    {"--oute", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match_boundary(*connection, c.line), c.length) << c.line;
    }
}

// Once the table is full, further boundaries are dropped without disturbing the stored ones: of b0
// to b11, only b0 to b9 are kept.
TEST_F(MimeDispatcherTest, TenBoundariesAtMost) {
    for (int i = 0; i < 12; ++i) {
        std::string type = "multipart/mixed; boundary=b" + std::to_string(i);
        dispatch_content_type(*connection, type, false);
    }
    EXPECT_EQ(connection->upload_counter, kBoundaryCapacity);
    EXPECT_EQ(match_boundary(*connection, "--b9"), 2u);
    EXPECT_EQ(match_boundary(*connection, "--b11"), 2u);  // "b1" comes first in the table
    // Again "b1" is the first entry that the line starts with, so the length is 2 and "0x" counts
    // as trailing text.
    EXPECT_EQ(match_boundary(*connection, "--b10x"), 2u);
}

// A boundary line sets part_start only if it is not the closing "--b--", the kind before it is not
// multipart, alternative or alternative_text, and the message is not being written as a text file.
// The header flag, the decoding and the collected headers are reset in every row, whatever
// part_start becomes.
TEST_F(MimeDispatcherTest, APartStartSetsOffTheNextPart) {
    struct Case {
        std::string line;
        std::int16_t kind;
        std::int16_t state;
        int part_start;
    };
    const std::vector<Case> cases = {
        {"--b", mime_kind::text, request_state::one_message, 1},
        {"--b", mime_kind::image, request_state::one_message, 1},
        {"--b--", mime_kind::text, request_state::one_message, 0},
        {"--b", mime_kind::multipart, request_state::one_message, 0},
        {"--b", mime_kind::alternative, request_state::one_message, 0},
        {"--b", mime_kind::alternative_text, request_state::one_message, 0},
        {"--b", mime_kind::text, request_state::message_as_text, 0},
    };
    // The boundary is put straight into the table, so the test does not depend on
    // dispatch_content_type.
    std::snprintf(connection->upload_names[0], 300, "b");
    connection->upload_counter = 1;
    for (const Case& c : cases) {
        connection->mime_kind = c.kind;
        connection->request_state.store(c.state);
        // These start values differ from what is expected afterwards, so each row proves that
        // begin_next_part really resets them.
        connection->transfer_decoding = kDecodingBase64;
        connection->part_header_flag = 0;
        connection->part_headers.add_line("Content-Type: text/plain");
        // The length passed is 1 for "--b" and for "--b--" alike, so the closing form can only be
        // told from the line itself.
        begin_next_part(*connection, c.line, match_boundary(*connection, c.line));
        EXPECT_EQ(connection->part_start, c.part_start) << c.line << " " << c.kind;
        EXPECT_EQ(connection->part_header_flag, 1);
        EXPECT_EQ(connection->transfer_decoding, kDecodingNone);
        EXPECT_TRUE(connection->part_headers.empty());
    }
}

// Three parts run one after the other through dispatch, start, write and end on the same
// connection. The order matters, because each part takes the slot that the parts before it left as
// the current one.
TEST_F(MimeDispatcherTest, StartingAPartWritesItsReference) {
    connection->link_suffix = "?user=taro?check=1";
    connection->part_header_flag = 1;
    start_part(*connection, dispatch_content_type(*connection, "image/png; name=\"p.png\"", false));
    EXPECT_EQ(sink.text, "\r\n<center><img src=\"/mail/~taro/p.png?user=taro?check=1\"></center>\r\n");
    // The slot is marked as in use only between start_part and end_part.
    EXPECT_EQ(user.attachment_in_use[0].load(), 1);
    end_part(*connection);
    EXPECT_EQ(user.attachment_in_use[0].load(), 0);
    EXPECT_EQ(user.attachment_slot_counter, 1);

    // A part with a Content-ID is shown by the HTML part: no tag of its own.
    sink.clear();
    // The first image used slot 0, so the next part takes slot 1 and the Content-ID has to be
    // placed there before the dispatch.
    user.attachment_content_ids[1] = "logo@x";
    start_part(*connection, dispatch_content_type(*connection, "image/png; name=\"logo.png\"", false));
    EXPECT_EQ(sink.text, "");
    end_part(*connection);
    EXPECT_EQ(user.attachment_slot_counter, 2);

    // HTML leaves preformatted text; its file is shown and its slot used again.
    sink.clear();
    start_part(*connection, dispatch_content_type(*connection, "text/html", false));
    EXPECT_EQ(sink.text, "</pre>");
    // The 10 is the byte length of the line, 8 characters of markup and its CR LF.
    write_to_part(*connection, "<p>x</p>\r\n", 10, false);
    write_to_part(*connection, "\r\n", 2, true);  // an empty line of an HTML part is dropped
    end_part(*connection);
    // The HTML part ran in slot 2, but the counter stays at 2, so the next part would take that
    // slot again. The images each moved it on by one.
    EXPECT_EQ(user.attachment_slot_counter, 2);
    EXPECT_NE(sink.text.find("<p>x</p>"), std::string::npos);
    // An unnamed part in slot 2 is called noname2.dat, and the file is gone once its content has
    // been shown.
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp" / "taro" / "noname2.dat"));
}

// With message_as_text, start_part ignores the plan: it writes no tag, opens no file and does not
// even create the user's folder. The -1 in open_file stands for no open file.
TEST_F(MimeDispatcherTest, TheTextFileStartsNoPart) {
    connection->request_state.store(request_state::message_as_text);
    connection->part_header_flag = 1;
    start_part(*connection, dispatch_content_type(*connection, "text/html", false));
    start_part(*connection, dispatch_content_type(*connection, "application/zip; name=\"a.zip\"", false));
    EXPECT_EQ(sink.text, "");
    EXPECT_EQ(connection->open_file, -1);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp" / "taro"));
}

// --- split-message parameters --------------------------------------------------

TEST_F(MimeDispatcherTest, PartialParametersOfTheMessageShown) {
    struct Case {
        std::string parameters;
        std::int16_t state;
        std::int16_t number;
        std::int16_t total;
    };
    // Only number=1 moves the state to first_part. A missing number is read as 0 and leaves the
    // state at none, while the total and the id are still taken.
    const std::vector<Case> cases = {
        {"id=\"s@x\"; number=1; total=3", split_state::first_part, 1, 3},
        {"id=\"s@x\"; number=2; total=3", split_state::none, 2, 3},
        {"id=\"s@x\"; total=3", split_state::none, 0, 3},
    };
    for (const Case& c : cases) {
        connection->split_state = split_state::none;
        take_partial_parameters(*connection, c.parameters);
        EXPECT_EQ(connection->split_state, c.state) << c.parameters;
        EXPECT_EQ(connection->part_number, c.number);
        EXPECT_EQ(connection->part_total, c.total);
        // The id keeps its quotes, so anything compared with it must have them too.
        EXPECT_EQ(connection->split_id.view(), "\"s@x\"");
    }
    // A part number above 1 with no search in progress means that a later part was opened by
    // itself.
    connection->split_state = split_state::none;
    connection->part_number = 3;
    EXPECT_TRUE(is_later_part_shown_alone(*connection));
}

// A probed message counts as found only if its type is message/partial and both the id and the
// number match; the case of the type and the order of the parameters do not matter. Otherwise the
// state stays at searching, so the search can go on.
TEST_F(MimeDispatcherTest, ProbedMessagesAreComparedWithThePartLookedFor) {
    struct Case {
        std::int16_t looked_for;
        std::string content_type;
        std::int16_t state;
        std::int16_t decoding;
    };
    // Part 2 of 3 gives found, and part 3 of 3 gives found_last because its number equals the
    // total. A match also sets the decoding to base64, while a mismatch leaves it alone.
    const std::vector<Case> cases = {
        {2, "message/partial; id=\"s@x\"; number=2; total=3", split_state::found, kDecodingBase64},
        {3, "Message/Partial; number=3; total=3; id=\"s@x\"", split_state::found_last, kDecodingBase64},
        {2, "message/partial; id=\"other@x\"; number=2; total=3", split_state::searching, kDecodingNone},
        {2, "message/partial; id=\"s@x\"; number=3; total=3", split_state::searching, kDecodingNone},
        {2, "text/plain; id=\"s@x\"; number=2; total=3", split_state::searching, kDecodingNone},
        {2, "", split_state::searching, kDecodingNone},
    };
    for (const Case& c : cases) {
        connection->split_state = split_state::searching;
        // During a search part_number holds the part wanted next, not the part last read.
        connection->part_number = c.looked_for;
        connection->part_total = 3;
        connection->split_id = "\"s@x\"";
        connection->transfer_decoding = kDecodingNone;
        take_probed_content_type(*connection, c.content_type);
        EXPECT_EQ(connection->split_state, c.state) << c.content_type;
        EXPECT_EQ(connection->transfer_decoding, c.decoding) << c.content_type;
        // The search still counts as under way after a hit, in found and found_last as well as in
        // searching; first_part, checked below, does not count.
        EXPECT_TRUE(split_search_under_way(*connection));
    }
    connection->split_state = split_state::first_part;
    EXPECT_FALSE(split_search_under_way(*connection));
}

}  // namespace
}  // namespace qavo

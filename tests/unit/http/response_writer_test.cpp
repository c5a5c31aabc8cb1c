/*
 * Checks the bytes a browser receives for headers, body and frame tags, page heads, formatted text
 * and mail text. The tests write through the fixture's connection into a sink, where the joined
 * text shows the content and the list of pieces shows how it was divided into sends. Clearing the
 * sink between steps separates their output, but state held by the connection, such as a response
 * having begun, lasts until the connection is replaced. The settings and users that a test changes
 * feed the same calls.
 */
#include "http/response_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/configuration.h"
#include "http/connection.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

constexpr std::time_t kMoment = 1015323630;  // Tue, 5 Mar 2002 10:20:30 GMT
const std::string kDate = "Date: Tue, 5 Mar 2002 10:20:30 GMT\r\n";
const std::string kServer = "Server: Qavo 1.52\r\nConnection: close\r\n";
const std::string kHtmlType = "Content-type: text/html; charset=Shift_JIS\r\n";
// Last-Modified repeats the moment of the Date line. The cases below expect this block after a 200
// HTML page, including the 404 that becomes a 200 for MSIE, but not after a 404, a 405 or a
// download.
const std::string kNoCache =
    "Last-Modified: Tue, 5 Mar 2002 10:20:30 GMT\r\nExpires: -1\r\nPragma: no-cache\r\n";

using ResponseWriterTest = PageFixture;

TEST_F(ResponseWriterTest, StatusLinesAndHeaders) {
    struct Case {
        int status;
        std::uint16_t browser;
        std::string expected;
    };
    const Case cases[] = {
        {kStatusPage, 0, "HTTP/1.0 200 OK\r\n" + kDate + kServer + kHtmlType + kNoCache + "\r\n"},
        {kStatusNotFound, 0, "HTTP/1.0 404 File Not Found\r\n" + kDate + kServer + kHtmlType + "\r\n"},
        // MSIE would show its own page for a 404.
        {kStatusNotFound, browser_flag::msie | browser_flag::version4,
         "HTTP/1.0 200 OK\r\n" + kDate + kServer + kHtmlType + kNoCache + "\r\n"},
        {kStatusNotAllowed, 0,
         "HTTP/1.0 405 Method Not Allowed\r\n" + kDate + kServer + "Allow: GET, HEAD\r\n" + kHtmlType + "\r\n"},
        {kStatusDownload, browser_flag::msie,
         "HTTP/1.0 200 OK\r\n" + kDate + kServer +
             "Content-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\n"},
    };
    for (const Case& c : cases) {
        sink.clear();
        connection->browser_flags = c.browser;
        // The fixed moment makes the dates predictable. The same connection serves all the cases,
        // which works because this call writes its header even after an earlier one, where
        // begin_response would refuse.
        send_response_header(*connection, c.status, kMoment);
        EXPECT_EQ(sink.text, c.expected) << c.status;
        // One send per line.
        for (const std::string& piece : sink.pieces) {
            // The first line end must also be the last two bytes of the piece. For the closing
            // blank line both sides are 0; two lines joined in one send would put the first line
            // end too early.
            EXPECT_EQ(piece.find("\r\n"), piece.size() - 2) << piece;
        }
    }
}

TEST_F(ResponseWriterTest, CurrentDateIsUsedWithoutAMoment) {
    send_response_header(*connection, kStatusPage);
    ASSERT_GE(sink.pieces.size(), 2u);
    // The second piece is the Date line, following the status line; the size check above guards
    // this access.
    std::string date = sink.pieces[1];
    EXPECT_EQ(date.rfind("Date: ", 0), 0u);
    EXPECT_NE(date.find(" GMT\r\n"), std::string::npos);
    // Dropping the six characters of "Date: " leaves the moment with its line end, so
    // Last-Modified must show the very same second as Date.
    EXPECT_TRUE(sent("Last-Modified: " + date.substr(6)));
}

TEST_F(ResponseWriterTest, AResponseBeginsOnce) {
    EXPECT_FALSE(response_begun(*connection));
    EXPECT_TRUE(begin_response(*connection, kStatusDownload));
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_TRUE(sent("Content-Disposition: attachment\r\n\r\n"));
    sink.clear();
    // The second attempt returns false and writes nothing, even though it asks for another status,
    // so a caller can tell that its header did not go out.
    EXPECT_FALSE(begin_response(*connection, kStatusPage));
    EXPECT_TRUE(sink.text.empty());

    // A status line written by hand (static files, the 401 answer) counts too.
    for (int by_hand = 0; by_hand < 2; ++by_hand) {
        // Whether a response has begun is kept with the connection, so each round needs a fresh
        // one, and the new output must be given the sink again.
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        if (by_hand) {
            send_status_line(*connection, "HTTP/1.0 401 Unauthorized\r\n");
        } else {
            send_response_header(*connection, kStatusNotFound);
        }
        EXPECT_TRUE(response_begun(*connection));
        sink.clear();
        EXPECT_FALSE(begin_response(*connection, kStatusPage)) << by_hand;
        EXPECT_TRUE(sink.text.empty());
    }
}

TEST_F(ResponseWriterTest, BodyTagFollowsTheColourSettings) {
    struct Case {
        int mode;
        const char* image;
        bool text, link, visited;
        const char* expected;
    };
    // Mode 1 yields the colour, mode 2 the picture and mode 0 neither, while the text and link
    // colours depend on their own flags alone. Of the picture's path only the name after the last
    // slash or backslash is kept, under /back/. In the last case, taking the trail byte for a
    // backslash would leave just "/back/.jpg".
    const Case cases[] = {
        {0, "", false, false, false, "<body>"},
        {1, "", false, false, false, "<body bgcolor=#ABCDEF>"},
        {2, "C:\\pics\\back.jpg", false, false, false, "<body background=\"/back/back.jpg\">"},
        {2, "/srv/pictures/wall.gif", true, false, false, "<body background=\"/back/wall.gif\" text=#102030>"},
        {2, "", false, false, false, "<body>"},  // no picture chosen: no colour either
        {1, "", true, true, true, "<body bgcolor=#ABCDEF text=#102030 link=#0000FF vlink=#400080>"},
        {0, "", false, true, false, "<body link=#0000FF>"},
        {0, "", false, false, true, "<body vlink=#400080>"},
        // A trail byte 0x5C ("ソ") is no separator.
        {2, "pics\\\x83\x5C.jpg", false, false, false, "<body background=\"/back/\x83\x5C.jpg\">"},
    };
    for (const Case& c : cases) {
        ServerSettings s;
        s.background_mode = c.mode;
        s.background_image = c.image;
        // Colours are printed as six upper-case hex digits, so 0xabcdef becomes #ABCDEF. The link
        // colours are not assigned here and come from the defaults of ServerSettings.
        s.background_color = 0xabcdef;
        s.text_color = 0x102030;
        s.text_color_set = c.text;
        s.link_color_set = c.link;
        s.visited_color_set = c.visited;
        char tag[400];
        // The tag is read back by the returned length, so that length must count exactly the
        // characters of the tag.
        std::size_t n = format_body_tag(s, tag, sizeof tag);
        EXPECT_EQ(std::string(tag, n), c.expected);
    }
}

TEST_F(ResponseWriterTest, FrameTagsComeInTheirOrder) {
    settings().background_mode = 1;
    // The order of the tags is fixed by the function and not by the order of the flags:
    // kFrameCenter is named before kFramePre, yet pre comes out first, both here and in the
    // closing tags below.
    send_frame_start(*connection, kFrameHtml | kFrameBody | kFrameCenter | kFramePre | kFrameRule);
    EXPECT_EQ(sink.text, "<html><body bgcolor=#FFFFFF><pre><center><hr>");
    ASSERT_EQ(sink.pieces.size(), 1u);  // sent together
    sink.clear();
    send_frame_end(*connection, kFrameHtml | kFrameBody | kFrameCenter | kFramePre);
    EXPECT_EQ(sink.text, "</pre></center></body></html>");
    sink.clear();
    send_frame_start(*connection, kFrameHtml | kFrameBody);
    // The end call goes by its own flags and does not remember what the start call opened, so
    // callers must pass matching flags to close a frame.
    send_frame_end(*connection, kFrameCenter);
    EXPECT_EQ(sink.text, "<html><body bgcolor=#FFFFFF></center>");
}

TEST_F(ResponseWriterTest, PageHeadGoesThroughTheBufferInPlainMode) {
    write_page_head(*connection, "Qavo Version 1.52");
    EXPECT_EQ(sink.text, "<html><head><title>Qavo Version 1.52</title></head>");
}

TEST_F(ResponseWriterTest, FormattedTextIsCutWithoutSplittingACharacter) {
    // The result may hold 4095 bytes. 4093 letters and the two bytes of the first character fill
    // it exactly; the second character would need 4097. With one more letter in front, 4094 plus 2
    // is 4096, so the first character is dropped whole and 4094 bytes remain.
    std::string long_text(4093, 'x');
    write_formatted(*connection, "%s漢字", long_text.c_str());
    EXPECT_EQ(sink.text, long_text + "\x8A\xBF");  // the second character does not fit
    EXPECT_EQ(connection->output.code_state(), OutputBuffer::kText);
    sink.clear();
    write_formatted(*connection, "x%s漢字", long_text.c_str());
    EXPECT_EQ(sink.text, "x" + long_text);  // half of it is not written
    sink.clear();
    // The five characters take two bytes each in Shift_JIS, 10 in all, so eight blanks fill the
    // width of 18.
    write_formatted(*connection, "%-18s: %d", "ユーザー名", 40);
    EXPECT_EQ(sink.text, "ユーザー名        : 40");  // width counts bytes
}

TEST_F(ResponseWriterTest, WriteContextFromConnectionUserAndSettings) {
    ServerSettings& s = settings();
    s.fixed_quotation = ">>";
    connection->link_suffix = "?user=u?check=1";
    connection->browser_flags = browser_flag::version4;

    // With no user on the connection, folding and quotation mark come from the server settings.
    WriteContext anonymous = write_context(*connection, s);
    EXPECT_TRUE(anonymous.blank_runs_as_nbsp);  // fixed folding is on by default
    EXPECT_EQ(anonymous.quotation_mark, ">>");
    EXPECT_EQ(anonymous.link_suffix, "?user=u?check=1");

    UserRecord& user = add_user("u", "p");
    user.folding = 0;
    user.quotation = "| ";
    connection->user = &user;
    WriteContext own = write_context(*connection, s);
    EXPECT_FALSE(own.blank_runs_as_nbsp);
    EXPECT_EQ(own.quotation_mark, "| ");

    // Once users may not change these settings, the user's own values are ignored, though they are
    // still in the record and the user is still attached.
    s.may_change_folding = false;
    s.may_change_quotation = false;
    WriteContext fixed = write_context(*connection, s);
    EXPECT_TRUE(fixed.blank_runs_as_nbsp);
    EXPECT_EQ(fixed.quotation_mark, ">>");

    // Folding is still fixed to on at this point, so it is the browser flags alone that turn the
    // non-breaking blanks off.
    connection->browser_flags = browser_flag::mozilla2 | browser_flag::version3;
    EXPECT_FALSE(write_context(*connection, s).blank_runs_as_nbsp);

    // Characters the page cannot hold: references in pages, the substitute
    // in the message saved as a text file.
    EXPECT_FALSE(write_context(*connection, s).marks_as_substitute);
    set_request_state(*connection, request_state::message_as_text);
    EXPECT_TRUE(write_context(*connection, s).marks_as_substitute);
}

TEST_F(ResponseWriterTest, MailTextThroughTheConnection) {
    connection->browser_flags = browser_flag::version4;
    connection->link_suffix = "?lang=eng";
    // The first blank of a run stays a plain blank and the second becomes &nbsp;. The connection's
    // link suffix is added after the address inside the generated link.
    write_text(*connection, "a  <b> x@y.z", kWriteEscape | kWriteLinks);
    EXPECT_EQ(sink.text, "a &nbsp;&lt;b&gt; <a href=\"/mail/write/index.html?to=x@y.z?lang=eng\">x@y.z</a>");
    sink.clear();
    // The escape sequence switches to two-byte JIS, where 0x30 0x21 is the character that
    // Shift_JIS writes as 0x88 0x9F. The text stops without switching back, so the connection is
    // still in that mode afterwards.
    write_text(*connection, "\x1B$B\x30\x21", kWriteEscape);
    // Ends the two-byte mode before markup follows; otherwise the bytes of "</pre>" would be taken
    // in pairs as JIS characters.
    end_mail_text(*connection);
    write_text(*connection, "</pre>");
    EXPECT_EQ(sink.text, "\x88\x9F</pre>");
}

}  // namespace
}  // namespace qavo

/*
 * Feeds raw request bytes to the reader and checks what it leaves on the connection: browser
 * flags, body length, form slots, quote buffer and page code. feed returns 0 while more bytes are
 * needed and 1 once the request is complete, when the dispatcher has already run and set the
 * request state. Bytes may arrive in pieces of any size, so a half-read line or escape is kept on
 * the connection between calls. Some tests put a line there themselves and call parse_header_line
 * directly.
 */
#include "server/request_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "http/connection.h"
#include "server/browser_flags.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

using RequestReaderTest = HttpFixture;

TEST(BrowserFlags, FromUserAgent) {
    struct Case {
        const char* value;
        unsigned flags;
    };
    // The flags add up: Mozilla/4.0 gives 0x61, an exact MSIE adds 0x02, its version 5 adds 0x04
    // where 6.0 does not, and a Mac adds 0x08, so the row with MACINTOSH comes to 0x6F.
    const Case cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 5.01; Windows 98)", 0x67},
        {"Mozilla/3.0 (Macintosh; I; PPC)", 0x29},
        {"Lynx/2.8", 0},
        {"Mozilla", 0},
        {"Mozilla/1.0", 0},
        {"Mozilla/2.0", 0x01},
        {"Mozilla/5.0 (X11; Linux x86_64)", 0xE1},
        {"Mozilla/9.0", 0xE1},
        {"mozilla/4.0", 0},                                 // the product token is case-sensitive
        {"Mozilla/4.0 (compatible; MSIE\t 5.5)", 0x67},     // blanks and tabs before the version
        {"Mozilla/4.0 (compatible; MSIE 6.0)", 0x63},
        {"Mozilla/4.0 (compatible; msie 5.0)", 0x61},       // "MSIE" must be exact
        {"Mozilla/4.0 (MACINTOSH; MSIE 5.0)", 0x6F},        // "Mac" in any case
        {"Mozilla/1.0 (Mac)", 0x08},                        // old versions keep the platform bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browser_flags_of(c.value), c.flags) << c.value;
    }
}

TEST_F(RequestReaderTest, UrlencodedBodyDecoding) {
    struct Case {
        const char* body;
        const char* message;  // what the quote buffer holds afterwards
    };
    // Once the message field has begun, the rest of the body belongs to it. A bare "&" only ends a
    // line, so "d=e f" lands in the quote buffer as well, and each line is stored with its own
    // line end.
    const Case cases[] = {
        {"message=b%41c&d=e+f", "bAc\r\nd=e f\r\n"},
        {"message=x%0D%0Ay", "x\r\ny\r\n"},           // an encoded line end splits the value
        {"message=x%26y", "x&y\r\n"},                 // an escaped "&" separates nothing
        {"message=%zz", "%zz\r\n"},
        {"message=%4z", "%4z\r\n"},
        {"message=%%41", "%%41\r\n"},                 // the second "%" is not an escape
        {"message=a%2", "a\r\n"},                     // an escape cut off by the end of the body
        {"message=%e3%81%82", "\xE3\x81\x82\r\n"},    // lower-case digits
    };
    for (const Case& c : cases) {
        reset_connection();
        std::string body = c.body;
        EXPECT_EQ(feed("POST /mail/write/index.html HTTP/1.0\r\nContent-length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body),
                  1)
            << c.body;
        EXPECT_EQ(quote(), c.message) << c.body;
    }
}

TEST_F(RequestReaderTest, FieldsOfAnUrlencodedBody) {
    settings().remote_control = true;
    std::string body = "a=b%41c&d=e+f";
    // The length of 13 is that of the raw body; decoding makes the text shorter but does not
    // change the count.
    EXPECT_EQ(feed("POST /remote/index.html HTTP/1.0\r\nContent-length: 13\r\n\r\n" + body), 1);
    EXPECT_STREQ(connection->form_slots[0], "bAc");
}

TEST_F(RequestReaderTest, RequestSplitIntoSingleBytesGivesTheSameResult) {
    std::string request =
        "POST /mail/write/index.html HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (MSIE 5.0)\r\n"
        "Content-length: 40\r\n\r\nsend_to=x&send_subject=%41b&message=c%0A";
    // Stops one byte short of the end, so each of these calls must ask for more. The escape %41 is
    // spread over three calls and still has to come out as "A".
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        ASSERT_EQ(feed(request.substr(i, 1)), 0) << "at byte " << i;
    }
    EXPECT_EQ(feed(request.substr(request.size() - 1)), 1);
    EXPECT_EQ(connection->browser_flags, 0x67);
    EXPECT_STREQ(connection->form_slots[1], "x");
    EXPECT_STREQ(connection->form_slots[0], "Ab");
    // The encoded line end closes the line "c", and the end of the body adds no empty line after
    // it.
    EXPECT_EQ(quote(), "c\r\n");
}

TEST_F(RequestReaderTest, CutLineKeepsTheByteThatDidNotFit) {
    // "message=" is 8 characters, so the field fills the line to its last place and the "X" is the
    // first byte without room.
    std::string value(kMaxLineLength - 8, 'a');  // "message=" and this fill one line
    std::string body = "message=" + value + "XYZ";
    EXPECT_EQ(feed("POST /mail/write/index.html HTTP/1.0\r\nContent-length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body),
              1);
    // The line is cut before the "X", which opens the next line; a lost byte would leave "YZ"
    // there.
    EXPECT_EQ(quote(), value + "\r\nXYZ\r\n");
}

TEST_F(RequestReaderTest, CutHeaderLineGoesOnAsTheNextLine) {
    // A header exactly one line long, then a User-Agent header without any
    // line end between them: the cut hands the rest on as a line of its own.
    std::string filler = "X-Filler: " + std::string(kMaxLineLength - 10, 'f');
    EXPECT_EQ(feed("GET / HTTP/1.0\r\n" + filler + "User-Agent: Mozilla/4.0\r\n\r\n"), 1);
    EXPECT_EQ(connection->browser_flags, 0x61);
}

TEST_F(RequestReaderTest, PostWithLengthZeroCompletesAtItsEmptyLine) {
    settings().remote_control = true;
    EXPECT_EQ(feed("POST /remote/index.html HTTP/1.0\r\n"), 0);
    EXPECT_EQ(feed("Content-length: 0\r\n"), 0);
    EXPECT_EQ(feed("User-Agent: Lynx\r\n"), 0);
    // The length is known to be 0 by now, but completing here would skip the headers still to
    // come.
    EXPECT_EQ(get_request_state(*connection), request_state::reading);
    EXPECT_EQ(feed("\r\n"), 1);
    EXPECT_EQ(get_request_state(*connection), request_state::remote_posted);
}

// With no length given, the empty line does not end a POST, and no number of further bytes does
// either.
TEST_F(RequestReaderTest, PostWithoutLengthNeverCompletes) {
    EXPECT_EQ(feed("POST /remote/index.html HTTP/1.0\r\n\r\na=suspend&b=x"), 0);
    EXPECT_EQ(feed("&more"), 0);
    EXPECT_EQ(get_request_state(*connection), request_state::reading);
}

TEST_F(RequestReaderTest, ShortBodyWaitsForTheRest) {
    settings().remote_control = true;
    // "a=su" is 4 of the 8 bytes announced. The next piece brings 5, one too many, and the value
    // still comes out whole.
    EXPECT_EQ(feed("POST /remote/index.html HTTP/1.0\r\nContent-length: 8\r\n\r\na=su"), 0);
    EXPECT_EQ(feed("spend"), 1);  // bytes after the length still count as body
    EXPECT_STREQ(connection->form_slots[0], "suspend");
}

TEST_F(RequestReaderTest, GetIsCompleteAtTheEmptyLineAndIgnoresTheRest) {
    EXPECT_EQ(feed("GET / HTTP/1.0\r\n\r\nUser-Agent: Mozilla/4.0\r\n\r\n"), 1);
    // The header after the empty line was not read, or the flags would be 0x61.
    EXPECT_EQ(connection->browser_flags, 0);
    EXPECT_EQ(get_request_state(*connection), request_state::top_page);
}

TEST_F(RequestReaderTest, BareLineFeedsEndLinesToo) {
    EXPECT_EQ(feed("GET / HTTP/1.0\nUser-Agent: Mozilla/2.0\n\n"), 1);
    EXPECT_EQ(connection->browser_flags, 0x01);
}

TEST_F(RequestReaderTest, HeaderNamesIgnoreCase) {
    // The method is written in small letters as well and is still taken as a GET.
    EXPECT_EQ(feed("get / HTTP/1.0\r\nUSER-AGENT: Mozilla/3.0\r\n\r\n"), 1);
    EXPECT_EQ(connection->browser_flags, 0x21);
    EXPECT_EQ(get_request_state(*connection), request_state::top_page);
}

TEST_F(RequestReaderTest, HeadOfAPageIsNotFound) {
    EXPECT_EQ(feed("HEAD /mail/index.html HTTP/1.0\r\n\r\n"), 1);
    // HEAD is answered for static files only, so a page made by the program is not found.
    EXPECT_EQ(connection->page_code, page_code::not_found);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_TRUE(sent("HTTP/1.0 404 File Not Found\r\n"));
}

TEST_F(RequestReaderTest, HeadOfAStaticFileSendsItsHeadersOnly) {
    // A path that ends in "/" is served from its index.html; the text is 11 bytes long, the length
    // promised below.
    work.put("html/help/index.html", "<p>help</p>");
    EXPECT_EQ(feed("HEAD /help/ HTTP/1.0\r\n\r\n"), 1);
    EXPECT_EQ(connection->page_code, page_code::static_head);
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
    EXPECT_TRUE(sent("Content-Length: 11\r\n\r\n"));
    EXPECT_FALSE(sent("<p>help</p>"));
}

TEST_F(RequestReaderTest, OtherMethodsAreNotFound) {
    EXPECT_EQ(feed("PUT / HTTP/1.0\r\n\r\n"), 1);
    EXPECT_EQ(connection->page_code, page_code::not_found);
    EXPECT_TRUE(sent("File Not Found"));
}

TEST_F(RequestReaderTest, ContentLengthValues) {
    struct Case {
        const char* header;
        int remaining;
    };
    const Case cases[] = {
        {"Content-length: 12", 12}, {"Content-Length:7", 7}, {"content-length:   \t 30", 30},
        {"Content-length: x", 0},
    };
    for (const Case& c : cases) {
        reset_connection();
        // parse_header_line works on the line and length that reading would have left, so both are
        // set by hand. A value without digits counts as 0.
        connection->line_length = static_cast<int>(std::strlen(c.header));
        std::strcpy(connection->line, c.header);
        parse_header_line(*connection);
        EXPECT_EQ(connection->body_remaining, c.remaining) << c.header;
    }
}

TEST_F(RequestReaderTest, MultipartBoundary) {
    struct Case {
        const char* header;
        const char* boundary;
    };
    // The boundary is stored with "--" in front, the way it starts a delimiter line in the body,
    // so "----abc" becomes "------abc". Without a boundary parameter the slot stays empty.
    const Case cases[] = {
        {"Content-type: multipart/form-data; boundary=----abc", "------abc"},
        {"Content-Type: MULTIPART/FORM-DATA;BOUNDARY=xyz", "--xyz"},
        {"Content-type: multipart/form-data; boundary=\"q\"", "--\"q\""},  // quotes stay
        {"Content-type: application/x-www-form-urlencoded", ""},
        {"Content-type: multipart/form-data; charset=x", ""},
    };
    for (const Case& c : cases) {
        reset_connection();
        connection->line_length = static_cast<int>(std::strlen(c.header));
        std::strcpy(connection->line, c.header);
        parse_header_line(*connection);
        EXPECT_STREQ(connection->form_slots[form_slot::boundary], c.boundary) << c.header;
    }
}

TEST_F(RequestReaderTest, LongBoundaryIsCut) {
    std::string header = "Content-type: multipart/form-data; boundary=" + std::string(400, 'b');
    std::strcpy(connection->line, header.c_str());
    connection->line_length = static_cast<int>(header.size());
    parse_header_line(*connection);
    // "--" and 297 of the 400 letters make 299 characters, or 300 with the closing zero.
    EXPECT_EQ(std::string(connection->form_slots[form_slot::boundary]), "--" + std::string(297, 'b'));
}

}  // namespace
}  // namespace qavo

// Whole message views against the small POP3 server on loopback: the page
// of a message, its parts and attachment files, split messages, and the
// message as a text file.
#include "pop3/pop3_worker.h"
#include "message_view/message_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/base64.h"
#include "mail/mail_list_cache.h"
#include "pop3/retr_handlers.h"
#include "unit/support/long_header_lines.h"
#include "unit/support/pop3_fixture.h"

namespace qavo {
namespace {

using Commands = std::vector<std::string>;

// 57 bytes give lines of 76 characters without padding. A line_bytes that is no multiple of three
// pads every line, so the decoder must then go on after a "=".
std::string base64_lines(const std::string& bytes, std::size_t line_bytes = 57) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += line_bytes) {
        std::string chunk = bytes.substr(at, line_bytes);
        std::string encoded(base64_encoded_length(chunk.size()), '\0');
        base64_encode(encoded.data(), chunk.data(), chunk.size());
        out += encoded + "\r\n";
    }
    return out;
}

// Bytes that are no text: every value, CR and LF included.
std::string binary_bytes(std::size_t n, unsigned seed) {
    // The generator is fixed by its seed, so a failing run can be repeated with the same bytes.
    // The unsigned product wraps, and the byte is taken from the higher bits because the low ones
    // repeat after a short period.
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

struct Part {
    std::string headers;  // lines ended by CR LF
    std::string body;
};

// A part's body must bring its own last line end, or the next boundary would not start a line and
// would be missed. The empty line after the headers is added here.
std::string multipart_body(const std::string& boundary, const std::vector<Part>& parts) {
    std::string body = "This is a multi-part message in MIME format.\r\n";
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.body;
    }
    return body + "--" + boundary + "--\r\n";
}

Part text_part(const std::string& text) {
    return {"Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n", text};
}

// An empty name leaves the parameter out altogether. Lines in extra need their CR LF, as the empty
// line that ends the headers follows directly.
Part file_part(const std::string& type, const std::string& name, const std::string& bytes,
               const std::string& extra = "") {
    return {"Content-Type: " + type + (name.empty() ? "" : "; name=\"" + name + "\"") +
                "\r\nContent-Transfer-Encoding: base64\r\n" + extra,
            base64_lines(bytes)};
}

// Runs whole sessions against the fixture's server and compares the pages with pieces built here.
// The expected pieces use the same numbered texts as the page, so a change of wording does not
// break the tests.
class MessageViewTest : public Pop3Fixture {
protected:
    MessageViewTest() {
        // Hands the message view to the session through the table of RETR handlers. The table
        // outlives the test, so the destructor puts an empty one back.
        lend_message_view(retr_handlers());
        // Each test numbers its messages from 1, so those the fixture starts with must go.
        server.messages.clear();
    }
    ~MessageViewTest() override { retr_handlers() = RetrHandlers{}; }

    std::string view(int number) { return show(request_state::one_message, number); }
    std::string text_file(int number) { return show(request_state::message_as_text, number); }
    // Each call gets a new connection but keeps the user record, as a browser's requests do.
    // Slots, reply context and list therefore carry over from one view to the next.
    std::string show(std::int16_t state, int number) {
        new_connection(state);
        connection->browser_flags = connection_flags;
        connection->message_number = number;
        run_pop3_session(*connection);
        return body();
    }

    // A message of sender 1 (as FakePop3Server::add_simple) with these
    // extra header lines and this body.
    void add(const std::string& subject, const std::string& extra, const std::string& body) {
        server.add_message("Subject: " + subject +
                               "\r\nDate: Tue, 5 Mar 2002 10:20:01 +0900\r\nFrom: sender1@example.test\r\n"
                               "Message-Id: <m1@example.test>" +
                               (extra.empty() ? "" : "\r\n" + extra),
                           body);
    }
    void add_multipart(const std::vector<Part>& parts, const std::string& subtype = "mixed") {
        // The boundary holds a "=", which a parameter value may contain only inside quotes.
        add("parts", "MIME-Version: 1.0\r\nContent-Type: multipart/" + subtype + "; boundary=\"=_b1\"",
            multipart_body("=_b1", parts));
    }

    // A file that does not exist reads as an empty string, so a test for a missing file must ask
    // has_file().
    std::string file(const std::string& name) const {
        std::ifstream in(work.path() / "temp" / "taro" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool has_file(const std::string& name) const {
        return std::filesystem::exists(work.path() / "temp" / "taro" / name);
    }
    // The slots in use are those below the counter.
    std::vector<std::string> slot_names() const {
        std::vector<std::string> names;
        for (int i = 0; i < user.attachment_slot_counter; ++i) {
            names.emplace_back(user.attachment_file_names[static_cast<std::size_t>(i)].view());
        }
        return names;
    }

    std::uint16_t connection_flags = 0;  // browser flags of the views

    // --- expected pieces ------------------------------------------------
    std::string navigation(int number, const std::string& encoded_id = "%3Cm1%40example.test%3E") const {
        char line[512];
        std::snprintf(line, sizeof line,
                      "<a href=\"/mail/index.html%s\">%s</a>      <a href=\"/mail/index.html?delete=%d.%s%s\">%s</a><hr>",
                      kSuffix, text(152).c_str(), number, encoded_id.c_str(), kSuffix, text(92).c_str());
        return line;
    }
    // The page up to the body, for a message made by add(). The subject is written twice, in the
    // title and in the heading, and must already be in its escaped form.
    std::string head(int number, const std::string& subject) const {
        std::string n = std::to_string(number);
        char back[16];
        // The way back from the address book names the message with four digits: 1 gives "0001".
        std::snprintf(back, sizeof back, "%04d", number);
        return "<html><head><title>" + n + ". " + subject + "\r\n\r\n</title></head><body><pre><center>" +
               navigation(number) + "</center><font size=+1>" + text(17) + ": " + subject + "\r\n</font>" +
               text(21) + ": 2002/03/05 10:20:01\r\n" + text(15) +
               ": <a href=\"/mail/write/index.html?to=sender1@example.test" + kSuffix +
               "\">sender1@example.test</a>    <a href=\"/mail/book/index.html?back=" + back +
               "?add=sender1%40example.test" + kSuffix + "\">" + text(93) + "</a><hr>";
    }
    // The page from the end of the body on: the reply form, then the
    // navigation line and the page end.
    std::string foot(int number) const {
        return "<pre><hr>" + navigation(number) + "</pre></center>" + page_end();
    }
    // The page between the head and the reply form, checking both ends.
    std::string body_of(const std::string& page, int number, const std::string& subject) const {
        std::string start = head(number, subject);
        EXPECT_EQ(page.substr(0, start.size()), start);
        std::size_t form = page.find("<hr><form name=\"mail\"");
        EXPECT_NE(form, std::string::npos);
        std::string end = foot(number);
        EXPECT_GE(page.size(), end.size());
        // The smaller of the two sizes keeps the subtraction from wrapping when the page is
        // shorter than the expected end.
        EXPECT_EQ(page.substr(page.size() - std::min(end.size(), page.size())), end);
        // With no form to be found the whole page is returned, so the caller's comparison fails
        // and prints it.
        if (form == std::string::npos || form < start.size()) {
            return page;
        }
        return page.substr(start.size(), form - start.size());
    }
    std::string image_tag(const std::string& name) const {
        return "\r\n<center><img src=\"/mail/~taro/" + name + kSuffix + "\"></center>\r\n";
    }
    // The two names differ on purpose: the link carries the stored name with its bytes escaped as
    // %XX, and the text shows the mail's name as HTML.
    std::string file_link(const std::string& href_name, const std::string& shown) const {
        return "\r\n<center><font size=+1>" + text(131) + " : <a href=\"/mail/~taro/" + href_name + kSuffix +
               "\">" + shown + "</a></font></center>\r\n";
    }
};

// --- a plain message ---------------------------------------------------------

TEST_F(MessageViewTest, PlainMessageFromHeadToFoot) {
    add("first", "", "line one\r\n.dotted\r\n");  // "..dotted" on the wire
    std::string page = view(1);
    // The server doubles the leading dot and the view must take one off again, so the text comes
    // out as it was added.
    EXPECT_EQ(body_of(page, 1, "first"), "line one\r\n.dotted\r\n");
    // Showing a message takes one RETR, with no listing before it and nothing deleted.
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 1", "QUIT"}));
    // The reply form answers the message shown.
    EXPECT_NE(page.find("name=\"send_to\" value=\"sender1@example.test\""), std::string::npos);
    EXPECT_NE(page.find("value=\"Re: first\""), std::string::npos);
    EXPECT_EQ(user.reply_message_id.view(), "<m1@example.test>");
    // With no References in the mail, the list for the reply starts with this Message-Id alone.
    EXPECT_EQ(user.reply_references.view(), "<m1@example.test>");
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

TEST_F(MessageViewTest, OptionsOfTheFoot) {
    settings().may_change_delete_link = true;  // user's value 0: no delete link
    user.header_flag = 1;
    user.save_text = 1;
    user.jump_flag = 1;
    user.delete_flag = 1;
    add("first", "X-Note: kept", "text\r\n");
    // The list shows the message first, so that it has a list entry to mark.
    server.add_simple(2, "second");
    // The list fills the cache that find_list_entry() searches below; without it the view would
    // have no entry to mark as read.
    list();
    std::string page = view(1);
    // With these options the navigation has no delete link, and the way back to the list leads to
    // the message's own anchor.
    std::string nav = "<a href=\"/mail/index.html" + std::string(kSuffix) + "#0001\">" + text(152) + "</a><hr>";
    EXPECT_NE(page.find("<body><pre><center>" + nav + "</center>"), std::string::npos);
    std::size_t form = page.find("<form name=\"mail\"");
    ASSERT_NE(form, std::string::npos);
    std::string before_form = "text\r\n<hr><center><a href=\"/mail/0001.txt" + std::string(kSuffix) + "\">" +
                              text(154) + "</a></center><hr>";
    ASSERT_GE(form, before_form.size());
    EXPECT_EQ(page.substr(form - before_form.size(), before_form.size()), before_form);
    EXPECT_NE(page.find("<pre><hr>" + nav + "</pre></center><pre>Subject: first\nDate: Tue, 5 Mar 2002 "
                        "10:20:01 +0900\nFrom: sender1@example.test\nMessage-Id: &lt;m1@example.test&gt;\n"
                        "X-Note: kept\n</pre>" +
                        page_end()),
              std::string::npos);
    MailListEntry* entry = find_list_entry(user, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry_read_mark(*entry), 1);
}

TEST_F(MessageViewTest, FoldedPageBreaksLinesWithBr) {
    // A folded page leaves <pre>, where line ends and runs of blanks mean nothing. Each line end
    // must become "<br>", and the second of two blanks "&nbsp;".
    connection_flags = browser_flag::mozilla2 | browser_flag::version4;
    user.folding = 1;
    add("first", "", "one\r\ntwo  words\r\n\r\n");
    std::string page = view(1);
    std::size_t start = page.find(text(93) + "</a><hr></pre>");
    ASSERT_NE(start, std::string::npos);
    // 14 is the length of "</a><hr></pre>", which follows the text searched for; the body starts
    // right behind it.
    std::size_t body = start + text(93).size() + 14;
    EXPECT_EQ(page.substr(body, page.find("<form") - body),
              "one<br>two &nbsp;words<br><br><pre><hr>");
}

TEST_F(MessageViewTest, SubjectAndSenderStayText) {
    add("<script>x</script> & co", "", "a <b> c\r\n");
    std::string page = view(1);
    std::string subject = "&lt;script&gt;x&lt;/script&gt; &amp; co";
    EXPECT_EQ(body_of(page, 1, subject), "a &lt;b&gt; c\r\n");
    // The whole page is searched because the subject also stands in the title and in the reply
    // form, and each place needs its own escaping.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(MessageViewTest, JapaneseMailIsShownInShiftJis) {
    // ISO-2022-JP: "こんにちは" in the body, the subject as an encoded word.
    std::string jis_body = "\x1b$B$3$s$K$A$O\x1b(B\r\n";
    add("=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "Content-Type: text/plain; charset=ISO-2022-JP", jis_body);
    std::string page = view(1);
    EXPECT_EQ(body_of(page, 1, "テスト"), "こんにちは\r\n");
}

TEST_F(MessageViewTest, AnOpenTwoByteStretchEndsWithItsLine) {
    // The JIS stretch of a folded line is never closed; the page's "<br>"
    // after it is still HTML.
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    // The line ends without ESC ( B. If the two-byte state lasted beyond it, the "<br>" and the
    // next line would be read as pairs of JIS bytes and vanish from the page.
    add("first", "", "\x1b$B$3$s\r\nnext\r\n");
    std::string page = view(1);
    EXPECT_NE(page.find("<hr></pre>こん<br>next<br><pre><hr>"), std::string::npos);
}

TEST_F(MessageViewTest, SenderInTheAddressBookGetsNoAddLink) {
    // The entry carries a display name, so the sender has to be found by the address inside the
    // angle brackets.
    user.address_book = "Sender <sender1@example.test>";
    add("first", "", "x\r\n");
    std::string page = view(1);
    EXPECT_EQ(page.find(text(93)), std::string::npos);
    EXPECT_NE(page.find("sender1@example.test</a><hr>x\r\n"), std::string::npos);
}

TEST_F(MessageViewTest, ReferencesOfTheReply) {
    add("first", "References: <a@x> <b@x>\r\nIn-Reply-To: <b@x>", "x\r\n");
    view(1);
    // <b@x> is in both fields but is written once, and this message's own id goes to the end,
    // where the newest belongs.
    EXPECT_EQ(user.reply_references.view(), "<a@x> <b@x> <m1@example.test>");
}

// --- transfer encodings of the text -----------------------------------------

TEST_F(MessageViewTest, Base64TextAppearsOnce) {
    std::string text = "first line of a text that is long enough to need more than one encoded line\r\n"
                       "second line http://example.test/page.html end\r\n";
    // The encoded lines cut the text every 57 bytes, and the cut at 114 falls inside the address,
    // just before "html". The link can be whole only if the text is joined before addresses are
    // looked for.
    add("first", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", base64_lines(text));
    std::string page = view(1);
    EXPECT_EQ(body_of(page, 1, "first"),
              "first line of a text that is long enough to need more than one encoded line\r\n"
              "second line <a href=\"http://example.test/page.html\">http://example.test/page.html</a> end\r\n");
    // The buffer for the reply holds the decoded text, without the link tags that the page adds.
    EXPECT_EQ(std::string(connection->quote), text);
}

TEST_F(MessageViewTest, Base64TextEndingInALongUnpaddedLineIsShownWhole) {
    // The last line holds 22 characters, no multiple of four: it waits in
    // the carry whole and is decoded at the end of the mail or of the part.
    add("first", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", "QUJDREVGR0hJSktMTU5PUA\r\n");
    EXPECT_EQ(body_of(view(1), 1, "first"), "ABCDEFGHIJKLMNOP");

    // The longest line the carry holds: 299 characters, 224 bytes.
    std::string long_line, long_text;
    // 74 groups make 296 characters, and the three added below bring the line to 299. They decode
    // to 222 + 2 bytes.
    for (int i = 0; i < 74; ++i) {
        long_line += "QUJD";
        long_text += "ABC";
    }
    add("second", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", long_line + "QUI\r\n");
    EXPECT_EQ(body_of(view(2), 2, "second"), long_text + "AB");

    // Here a boundary follows and not the end of the mail. The carry must be emptied before the
    // next part starts, or the text would be lost or end up in that part.
    add_multipart({{"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
                    "QUJDREVGR0hJSktMTU5PUA\r\n"},
                   text_part("after the boundary\r\n")});
    std::string page = view(3);
    EXPECT_NE(page.find("ABCDEFGHIJKLMNOP"), std::string::npos);
    EXPECT_NE(page.find("after the boundary"), std::string::npos);
}

TEST_F(MessageViewTest, QuotedPrintableTextFoldedBreaksAtItsOwnLineEnds) {
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    // The value has an extra blank before it and one behind it, and must still be recognised.
    add("first", "Content-Type: text/plain\r\nContent-Transfer-Encoding:  quoted-printable ",
        "=82=A0 =3D a soft=\r\n break\r\nnext\r\n");
    std::string page = view(1);
    // The soft break joins "soft" and " break" without a "<br>"; only the real line ends give one.
    EXPECT_NE(page.find("<hr></pre>あ = a soft break<br>next<br><pre><hr>"), std::string::npos);
}

TEST_F(MessageViewTest, EucJpTextIsConverted) {
    add("first", "Content-Type: text/plain; charset=euc-jp", "\xA4\xB3\xA4\xF3\r\n");
    std::string page = view(1);
    EXPECT_EQ(body_of(page, 1, "first"), "こん\r\n");
}

// Lines longer than the received line (4095 bytes) come in pieces; the
// page, the text file and the reply quote show each line whole.
TEST_F(MessageViewTest, ALineOfTenThousandBytesIsShownWhole) {
    user.quotation = "> ";
    std::string ascii;
    for (int i = 0; ascii.size() < 10000; ++i) {
        ascii += static_cast<char>('a' + i % 26);
        // A blank after every seven letters makes this ordinary text with words; they fall
        // anywhere around the cuts.
        if (i % 7 == 6) ascii += ' ';
    }
    std::string sjis;
    while (sjis.size() < 10000) sjis += "あ";  // the piece ends on the lead byte at 4094
    const std::string head(4093, 'j');          // ESC $ of "ESC $ B" end the first piece
    // Brings the line to 10000 bytes: 4093 in front, 3 for ESC $ B, 6 for the three characters, 3
    // for ESC ( B, and 5895 behind.
    const std::string tail(10000 - 4093 - 3 - 6 - 3, 'k');
    const std::string jis = head + "\x1B$BF|K\\8l\x1B(B" + tail;
    const struct {
        const char* what;
        std::string line;   // as sent
        std::string shown;  // in Shift_JIS, as the page and the text file show it
    } cases[] = {
        {"ASCII", ascii, ascii},
        {"Shift_JIS", sjis, sjis},
        {"ISO-2022-JP", jis, head + "日本語" + tail},
    };
    for (const auto& c : cases) {
        server.messages.clear();
        add("long", "", "before\r\n" + c.line + "\r\nafter\r\n");
        EXPECT_EQ(body_of(view(1), 1, "long"), "before\r\n" + c.shown + "\r\nafter\r\n") << c.what;
        // The reply's buffer keeps the line as it was sent, JIS escapes included, while the page
        // and the text file show it converted.
        EXPECT_EQ(std::string(connection->quote), "before\r\n" + c.line + "\r\nafter\r\n") << c.what;
        std::string file_text = text_file(1);
        // The first empty line ends the head lines of the file, and everything behind it is the
        // body.
        EXPECT_EQ(file_text.substr(file_text.find("\r\n\r\n") + 4), "before\r\n" + c.shown + "\r\nafter\r\n")
            << c.what;
    }
}

// A web address that crosses the cut between two pieces of a long line (the
// received line's 4095 bytes; 4104 decoded bytes for base64 in lines of 57)
// is one link.
TEST_F(MessageViewTest, AnAddressAcrossTheCutOfALongLineIsOneLink) {
    // 69 bytes long. It starts at byte 4070 of the line, so a cut at 4095 leaves 25 bytes of it in
    // the first piece and 44 in the next.
    const std::string url = "http://example.jp/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z";
    std::string ascii = repeated("ab ", 1356) + "a ";
    std::string sjis = repeated("あ", 2035);
    ASSERT_EQ(ascii.size(), 4070u);
    ASSERT_EQ(sjis.size(), 4070u);
    const struct {
        const char* what;
        std::string before, after;  // the line around the address
    } texts[] = {
        {"ASCII", ascii, " " + repeated("cd ", 1960)},
        {"Shift_JIS", sjis, repeated("い", 2950)},
    };
    for (const auto& t : texts) {
        const std::string line = t.before + url + t.after;
        ASSERT_GT(line.size(), 10000u);
        const std::string shown = "before\r\n" + t.before + "<a href=\"" + url + "\">" + url + "</a>" + t.after +
                                  "\r\nafter\r\n";
        server.messages.clear();
        add("long", "", "before\r\n" + line + "\r\nafter\r\n");
        EXPECT_EQ(body_of(view(1), 1, "long"), shown) << t.what;
        server.messages.clear();
        // In base64 the line "before" adds 8 bytes in front, so the address starts at 4078, and
        // the cut at 4104, which is 72 lines of 57, falls 26 bytes into it.
        add("long", "Content-Type: text/plain; charset=shift_jis\r\nContent-Transfer-Encoding: base64",
            base64_lines("before\r\n" + line + "\r\nafter\r\n"));
        EXPECT_EQ(body_of(view(1), 1, "long"), shown) << t.what << " in base64";
    }
}

// Header lines longer than the received line come in pieces too: each
// field is read whole (its text cut at 299 bytes on a character), and the
// fields after it are still found.
TEST_F(MessageViewTest, HeaderLinesOfTenThousandBytesAreReadWhole) {
    int ids = 0;
    const std::string references = long_references_line(ids);
    const std::string later = "From: sender1@example.test\r\nTo: to@example.test\r\nCc: cc@example.test\r\n"
                              "Message-Id: <m1@example.test>";
    for (const LongSubject& c : long_subjects()) {
        server.messages.clear();
        server.add_message(c.line + "\r\nDate: Tue, 5 Mar 2002 10:20:01 +0900\r\n" + references + "\r\n" + later,
                           "x\r\n");
        // Switched off again for each subject, since the user record is shared and the round
        // before has set it.
        user.header_flag = 0;
        EXPECT_EQ(body_of(view(1), 1, c.subject), "x\r\n") << c.what;
        // The header lines at the foot: the long ones do not fit and are
        // left out; nothing of them stands in for a field of its own.
        user.header_flag = 1;
        std::string page = view(1);
        // The last "<pre>" of the page opens the header lines; the ones before it belong to the
        // head and to the navigation.
        std::size_t dump = page.rfind("<pre>");
        ASSERT_NE(dump, std::string::npos);
        EXPECT_EQ(page.substr(dump, page.find("</pre>", dump) - dump),
                  "<pre>Date: Tue, 5 Mar 2002 10:20:01 +0900\nFrom: sender1@example.test\nTo: to@example.test\n"
                  "Cc: cc@example.test\nMessage-Id: &lt;m1@example.test&gt;\n")
            << c.what;
        // The reply keeps the newest ids and the Message-Id, and answers all.
        std::string kept(user.reply_references.view());
        EXPECT_EQ(kept.substr(kept.size() - reference_id(ids - 1).size() - 18),
                  reference_id(ids - 1) + " <m1@example.test>")
            << c.what;
        // The search starts at the form, because the address and the subject also stand elsewhere
        // on the page and would be found there.
        EXPECT_NE(page.find("cc@example.test", page.find("<form")), std::string::npos) << c.what;
        EXPECT_NE(page.find(c.subject.substr(0, 40), page.find("<form")), std::string::npos) << c.what;
        std::string file_text = text_file(1);
        EXPECT_EQ(file_text.substr(0, file_text.find("\r\n\r\n") + 4),
                  text(17) + ": " + c.subject + "\r\n" + text(21) + ": 2002/03/05 10:20:01\r\n" + text(15) +
                      ": sender1@example.test\r\n\r\n")
            << c.what;
    }
}

// The header section of a part comes in pieces as well; a piece is never
// a field of its own, even when it reads like one.
TEST_F(MessageViewTest, ALongPartHeaderLineIsReadWhole) {
    // "X-Long: " and 4087 letters fill the first piece to exactly 4095 bytes, so the second piece
    // reads "Content-Type: text/html". Taken for a field, it would turn the part into HTML; the
    // escaped <b> below shows that it stayed plain text.
    const std::string forged = "X-Long: " + std::string(4095 - 8, 'n') + "Content-Type: text/html";
    Part part = text_part("<b>the text</b>\r\n");
    part.headers += forged + "\r\n";
    add_multipart({part});
    EXPECT_EQ(body_of(view(1), 1, "parts"), "&lt;b&gt;the text&lt;/b&gt;\r\n");
}

TEST_F(MessageViewTest, ALongLineInQuotedPrintableOrEucJpIsNeverCutInsideAnEscapeOrACharacter) {
    std::string qp_line;
    std::string qp_text;
    while (qp_line.size() < 10000) {
        qp_line += "x=82=A0";  // "x" and "あ": escapes fall across every cut
        qp_text += "xあ";
    }
    // The single "e" puts the lead bytes at odd offsets, so a cut after 8190 bytes would fall
    // between the two bytes of a character.
    std::string euc_line = "e";
    std::string euc_text = "e";
    while (euc_line.size() < 10000) {
        euc_line += "\xA4\xA2";
        euc_text += "あ";
    }
    add("qp", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable", qp_line + "\r\nend\r\n");
    EXPECT_EQ(body_of(view(1), 1, "qp"), qp_text + "\r\nend\r\n");
    server.messages.clear();
    add("euc", "Content-Type: text/plain; charset=euc-jp", euc_line + "\r\nend\r\n");
    EXPECT_EQ(body_of(view(1), 1, "euc"), euc_text + "\r\nend\r\n");
}

TEST_F(MessageViewTest, QuoteBufferHoldsThePlainTextWhenRepliesQuote) {
    user.quotation = "> ";
    add("first", "", "a\r\nb\r\n");
    std::string page = view(1);
    EXPECT_EQ(std::string(connection->quote), "a\r\nb\r\n");
    // The quotation mark is put before each line only in the form, where its ">" is escaped; the
    // buffer itself keeps the lines without it.
    EXPECT_NE(page.find("<textarea rows=0 cols=0 name=\"message\">&gt; a\r\n&gt; b\r\n</textarea>"),
              std::string::npos);
}

// --- mail in other charsets ---------------------------------------------------

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST_F(MessageViewTest, Utf8TextInBase64ShowsEveryCharacter) {
    // Lines of 57 bytes cut the text inside characters; the emoji becomes a
    // character reference, the mail's own "&" stays escaped.
    const std::string text = utf8(u8"今日の会議は三時からです。😀 Q&A は最後に。Grüße, 中文简体\r\n二行目\r\n");
    add("=?UTF-8?B?5Lya6K2wIPCfmIA=?=", "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64",
        base64_lines(text, 19));
    std::string page = view(1);
    EXPECT_EQ(body_of(page, 1, "会議 &#128512;"),
              "今日の会議は三時からです。&#128512; Q&amp;A は最後に。Gr&#252;&#223;e, 中文&#31616;体\r\n二行目\r\n");
    // The reply quotes it with the characters kept (as marks).
    EXPECT_EQ(std::string(connection->quote),
              "今日の会議は三時からです。\x1B#1F600; Q&A は最後に。Gr\x1B#FC;\x1B#DF;e, 中文\x1B#7B80;体\r\n二行目\r\n");
}

TEST_F(MessageViewTest, Utf8TextInQuotedPrintableAcrossSoftBreaks) {
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    // 😀 is F0 9F 98 80: a soft line break cuts it.
    add("first", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable",
        "=E6=97=A5=F0=9F=\r\n=98=80 end\r\nnext\r\n");
    std::string page = view(1);
    // Two bytes of the emoji stand on each side of the soft break. They must meet again before
    // conversion, or each half would be converted as broken text.
    EXPECT_NE(page.find("<hr></pre>日&#128512; end<br>next<br><pre><hr>"), std::string::npos) << page;
}

TEST_F(MessageViewTest, EightBitTextInOtherCharsets) {
    struct Case {
        std::string charset;
        std::string body;
        std::string shown;
    };
    // Korean has no place in Shift_JIS, so it shows as references, while the Cyrillic letters and
    // these Chinese characters have one and are written directly.
    const Case cases[] = {
        {"ISO-8859-1", "caf\xE9 \x80\r\n", "caf&#233; &#8364;\r\n"},  // read as Windows-1252
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4\r\n", "Привет\r\n"},
        {"EUC-KR", "\xC7\xD1\xB1\xB9\r\n", "&#54620;&#44397;\r\n"},
        {"GB2312", "\xD6\xD0\xCE\xC4\r\n", "中文\r\n"},
        {"x-no-such-charset", utf8(u8"日本\r\n"), "日本\r\n"},  // unknown: guessed
    };
    for (const Case& c : cases) {
        add("first", "Content-Type: text/plain; charset=" + c.charset + "\r\nContent-Transfer-Encoding: 8bit", c.body);
        EXPECT_EQ(body_of(view(1), 1, "first"), c.shown) << c.charset;
        // Each round shows message 1, so the one before has to be gone.
        server.messages.clear();
    }
}

TEST_F(MessageViewTest, UnlabelledTextIsGuessed) {
    // No MIME labels at all: the first line that tells decides.
    add("first", "", utf8(u8"plain\r\n日本語😀\r\n続き\r\n"));
    EXPECT_EQ(body_of(view(1), 1, "first"), "plain\r\n日本語&#128512;\r\n続き\r\n");
    server.messages.clear();
    add("first", "", "\xC6\xFC\xCB\xDC\xB8\xEC\r\n");  // EUC-JP
    EXPECT_EQ(body_of(view(1), 1, "first"), "日本語\r\n");
    server.messages.clear();
    add("first", "", "\x93\xFA\x96\x7B\r\n");  // Shift_JIS stays
    EXPECT_EQ(body_of(view(1), 1, "first"), "日本\r\n");
}

TEST_F(MessageViewTest, EucJpInBase64IsDecodedAndConverted) {
    // charset=euc-jp once replaced the base64 decoding; both are done now.
    add("first", "Content-Type: text/plain; charset=euc-jp\r\nContent-Transfer-Encoding: base64",
        base64_lines("\xC6\xFC\xCB\xDC\xB8\xEC\r\n"));
    EXPECT_EQ(body_of(view(1), 1, "first"), "日本語\r\n");
}

TEST_F(MessageViewTest, TextFileShowsTheSubstitute) {
    add("=?UTF-8?B?8J+YgA==?= ok", "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit",
        utf8(u8"caf\u00E9 😀 日本\r\n"));
    std::string file_text = text_file(1);
    // A plain text file has no way to write a character reference, so "〓" stands for each
    // character that Shift_JIS lacks, in the subject as well as in the text.
    EXPECT_EQ(file_text, text(17) + ": 〓 ok\r\n" + text(21) + ": 2002/03/05 10:20:01\r\n" + text(15) +
                             ": sender1@example.test\r\n\r\ncaf〓 〓 日本\r\n");
}

TEST_F(MessageViewTest, AnHtmlPartInUtf8IsShiftJisForTheSanitiser) {
    add_multipart({{"Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n",
                    base64_lines(utf8(u8"<html><head><meta charset=\"utf-8\"></head><body><p>日本 😀 &amp; "
                                      u8"caf\u00E9</p></body></html>"),
                                 10)}},
                  "alternative");
    std::string body = body_of(view(1), 1, "parts");
    // The page goes out in Shift_JIS, so the charset named inside the HTML must be changed along
    // with its bytes; otherwise a browser could read the converted text as UTF-8.
    EXPECT_NE(body.find("<meta charset=\"shift_jis\">"), std::string::npos) << body;
    EXPECT_NE(body.find("<p>日本 &#128512; &amp; caf&#233;</p>"), std::string::npos) << body;
    // Without a charset in the Content-Type, the meta tag says which.
    server.messages.clear();
    add_multipart({{"Content-Type: text/html\r\n",
                    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                    "</head><body>\xD6\xD0\xCE\xC4</body></html>\r\n"}},
                  "alternative");
    body = body_of(view(1), 1, "parts");
    // The meta tag has served its purpose for reading the part and is then rewritten like the one
    // above.
    EXPECT_NE(body.find("charset=shift_jis"), std::string::npos) << body;
    EXPECT_NE(body.find("-->中文\r\n"), std::string::npos) << body;
}

// --- parts and attachment files ----------------------------------------------

TEST_F(MessageViewTest, TextPictureAndArchive) {
    std::string jpeg = "\xFF\xD8\xFF\xE0" + binary_bytes(3000, 1);
    std::string zip = "PK\x03\x04" + binary_bytes(5000, 2);
    add_multipart({text_part("See the pictures.\r\n"), file_part("image/jpeg", "photo.jpg", jpeg),
                   file_part("application/zip", "files.zip", zip)});
    std::string page = view(1);
    // Each part after the first is set off by "<hr>". A picture is shown in place, and any other
    // file gets a link.
    EXPECT_EQ(body_of(page, 1, "parts"), "See the pictures.\r\n<hr>" + image_tag("photo.jpg") + "<hr>" +
                                             file_link("files.zip", "files.zip"));
    EXPECT_EQ(file("photo.jpg"), jpeg);
    EXPECT_EQ(file("files.zip"), zip);
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"photo.jpg", "files.zip"}));
    // Both files must be closed when the page is done, since a slot left in use would keep its
    // download waiting.
    EXPECT_EQ(user.attachment_in_use[0].load() + user.attachment_in_use[1].load(), 0);
}

TEST_F(MessageViewTest, APartCutOffByTheServerGoingAwayIsFreedAtOnce) {
    std::string zip = "PK\x03\x04" + binary_bytes(5000, 2);
    add_multipart({text_part("See the archive.\r\n"), file_part("application/zip", "files.zip", zip)});
    // The server goes away five lines into the archive's base64.
    const std::string& raw = server.messages[0];
    // The name stands in the part's Content-Type line, so counting the line feeds before it gives
    // the number of lines in front of that line.
    std::size_t part = raw.find("files.zip");
    std::size_t lines_before = static_cast<std::size_t>(std::count(raw.begin(), raw.begin() + part, '\n'));
    // The 3 are that line, the transfer encoding and the empty line; 5 lines of base64 follow
    // before the server closes.
    server.close_in_retr_after = static_cast<int>(lines_before + 3 + 5);
    std::string page = view(1);
    EXPECT_NE(page.find("See the archive."), std::string::npos);
    EXPECT_EQ(connection->open_file, -1);
    EXPECT_EQ(user.attachment_in_use[0].load(), 0);  // a download need not wait
    // The name is cleared as well, so nothing offers a file that holds only part of its bytes.
    EXPECT_TRUE(user.attachment_file_names[0].empty());
    EXPECT_FALSE(has_file("files.zip"));  // it held only the start of the part
}

TEST_F(MessageViewTest, APartWithoutNameIsNoname) {
    add_multipart({text_part("x\r\n"), file_part("application/octet-stream", "", "abc")});
    std::string page = view(1);
    // The number in the name is the slot's, and the text part before it takes no slot.
    EXPECT_NE(page.find(file_link("noname0.dat", "noname0.dat")), std::string::npos);
    EXPECT_EQ(file("noname0.dat"), "abc");
}

TEST_F(MessageViewTest, OnlyTenAttachmentsGetFiles) {
    std::vector<Part> parts{text_part("eleven files\r\n")};
    // One more than there are slots. The eleventh gets neither a file nor a mention on the page,
    // and the ten before it must stay complete.
    for (int i = 1; i <= 11; ++i) {
        parts.push_back(file_part("application/octet-stream", "f" + std::to_string(i) + ".bin",
                                  "bytes of " + std::to_string(i)));
    }
    add_multipart(parts);
    std::string page = view(1);
    EXPECT_EQ(user.attachment_slot_counter, 10);
    EXPECT_EQ(file("f10.bin"), "bytes of 10");
    EXPECT_FALSE(has_file("f11.bin"));
    EXPECT_NE(page.find(file_link("f10.bin", "f10.bin")), std::string::npos);
    EXPECT_EQ(page.find("f11.bin"), std::string::npos);
}

TEST_F(MessageViewTest, ABitmapGetsALinkNotAPicture) {
    // The type says image, but a bitmap is offered as a link; the capitals of its extension stay
    // as they came.
    add_multipart({text_part("x\r\n"), file_part("image/bmp", "scan.BMP", "BM....")});
    std::string page = view(1);
    EXPECT_NE(page.find(file_link("scan.BMP", "scan.BMP")), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(file("scan.BMP"), "BM....");
}

TEST_F(MessageViewTest, MsieGetsALineEndBeforeTheLink) {
    connection_flags = browser_flag::msie;
    add_multipart({text_part("x\r\n"), file_part("application/pdf", "a.pdf", "%PDF")});
    std::string page = view(1);
    EXPECT_NE(page.find("<hr>\r\n" + file_link("a.pdf", "a.pdf")), std::string::npos);
}

TEST_F(MessageViewTest, AttachmentNamesThatReachOutsideTheFolderAreCut) {
    struct Case {
        std::string name;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"../../etc/passwd", "passwd"},
        {"..\\\\..\\\\boot.ini", "boot.ini"},
        {"C:evil.exe", "evil.exe"},
        {"..", "noname3.dat"},
        {"dir/", "noname4.dat"},
    };
    std::vector<Part> parts{text_part("x\r\n")};
    for (const Case& c : cases) {
        parts.push_back(file_part("application/octet-stream", c.name, "data " + c.file));
    }
    add_multipart(parts);
    view(1);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(c.file);
        EXPECT_EQ(file(c.file), "data " + c.file) << c.name;
    }
    EXPECT_EQ(slot_names(), expected);
    // Nothing was written outside the user's folder.
    std::vector<std::string> found;
    // Walks the whole work folder, not just the user's, so a file written anywhere else in it
    // would be counted and fail the check of its path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
        if (entry.is_regular_file()) {
            found.push_back(std::filesystem::relative(entry.path(), work.path()).string());
        }
    }
    EXPECT_EQ(found.size(), cases.size());
    for (const std::string& f : found) {
        // rfind() from position 0 can match only at the start, so this asks whether the path
        // begins with the user's folder.
        EXPECT_EQ(f.rfind("temp/taro/", 0), 0u) << f;
    }
}

TEST_F(MessageViewTest, NamesWithBlanksAndMarksAreEscapedInLinks) {
    add_multipart({text_part("x\r\n"), file_part("application/pdf", "Quarterly Report 2024.pdf", "%PDF"),
                   file_part("application/octet-stream", "a'b<c>&#?%.txt", "odd")});
    std::string page = view(1);
    EXPECT_NE(page.find(file_link("Quarterly%20Report%202024.pdf", "Quarterly Report 2024.pdf")),
              std::string::npos);
    // One name in three forms: escaped byte by byte in the link, with only "<", ">" and "&"
    // replaced in the text shown, and unchanged on the disk.
    EXPECT_NE(page.find(file_link("a%27b%3Cc%3E%26%23%3F%25.txt", "a'b&lt;c&gt;&amp;#?%.txt")), std::string::npos);
    EXPECT_EQ(file("Quarterly Report 2024.pdf"), "%PDF");
    EXPECT_EQ(file("a'b<c>&#?%.txt"), "odd");
}

TEST_F(MessageViewTest, EncodedJapaneseNameIsShiftJis) {
    // name="=?ISO-2022-JP?B?...?=" for "資料.pdf"
    add_multipart({text_part("x\r\n"),
                   file_part("application/pdf", "=?ISO-2022-JP?B?GyRCO3FOQRsoQi5wZGY=?=", "%PDF")});
    std::string page = view(1);
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"資料.pdf"}));
    EXPECT_EQ(file("資料.pdf"), "%PDF");
    // The name is stored in Shift_JIS, so the link carries those bytes: 8E 91 and 97 BF for the
    // two characters.
    EXPECT_NE(page.find(file_link("%8E%91%97%BF.pdf", "資料.pdf")), std::string::npos);
}

TEST_F(MessageViewTest, NamesInAnyCharsetAndForm) {
    // Four ways to write a name: an extended filename in the disposition, a name in two numbered
    // pieces that must be joined, and encoded words in UTF-8 and in GB2312. The first two parts
    // have no plain name to fall back on.
    add_multipart({text_part("x\r\n"),
                   file_part("application/pdf", "", "one", "Content-Disposition: attachment;\r\n"
                             " filename*=utf-8''%E5%A0%B1%E5%91%8A%F0%9F%98%80.pdf\r\n"),
                   {"Content-Type: application/pdf;\r\n name*0*=utf-8''%E8%B3%87; name*1*=%E6%96%99.pdf\r\n"
                    "Content-Transfer-Encoding: base64\r\n", base64_lines("two")},
                   file_part("application/pdf", "=?UTF-8?B?" + std::string("Y2Fmw6kucGRm") + "?=", "three"),
                   file_part("application/pdf", "=?GB2312?B?1tDOxC5wZGY=?=", "four")});
    std::string page = view(1);
    // The files take "_" for what Shift_JIS cannot hold; the links show it.
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"報告_.pdf", "資料.pdf", "caf_.pdf", "中文.pdf"}));
    EXPECT_EQ(file("報告_.pdf"), "one");
    EXPECT_EQ(file("資料.pdf"), "two");
    // The links carry the stored bytes, every byte above ASCII escaped.
    EXPECT_NE(page.find(file_link("%95%F1%8D%90_.pdf", "報告&#128512;.pdf")), std::string::npos) << page;
    EXPECT_NE(page.find(file_link("%8E%91%97%BF.pdf", "資料.pdf")), std::string::npos);
    // The stored name and the shown one part ways here: "caf_.pdf" is what the link fetches, and
    // the reader still sees the accented letter.
    EXPECT_NE(page.find(file_link("caf_.pdf", "caf&#233;.pdf")), std::string::npos);
    EXPECT_NE(page.find(file_link("%92%86%95%B6.pdf", "中文.pdf")), std::string::npos);
}

TEST_F(MessageViewTest, AForeignNameStaysTheLastPathElement) {
    // The slashes and the CR appear only once the %XX are decoded, giving "../../", an emoji,
    // "/a", CR and "b.pdf". The name must therefore be made safe after decoding, and the shown
    // name is cut in the same way.
    add_multipart({text_part("x\r\n"),
                   file_part("application/pdf", "", "x", "Content-Disposition: attachment;"
                             " filename*=utf-8''..%2F..%2F%F0%9F%98%80%2Fa%0Db.pdf\r\n")});
    std::string page = view(1);
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"ab.pdf"}));
    EXPECT_NE(page.find(file_link("ab.pdf", "ab.pdf")), std::string::npos);
}

TEST_F(MessageViewTest, TwoPartsOfOneNameShareItsFile) {
    add_multipart({text_part("x\r\n"), file_part("application/pdf", "same.pdf", "first"),
                   file_part("application/pdf", "same.pdf", "second")});
    view(1);
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"same.pdf", "same.pdf"}));
    // Both slots lead to the same file, so both links fetch what was written last.
    EXPECT_EQ(file("same.pdf"), "second");
}

TEST_F(MessageViewTest, AnHtmlPartWithItsPictureByContentId) {
    std::string png = "\x89PNG\r\n\x1a\n" + binary_bytes(700, 3);
    add_multipart(
        {{"Content-Type: text/html; charset=iso-2022-jp\r\n",
          "<html><body><p>\x1b$B$3$s\x1b(B <img src=\"cid:logo@x\"></p></body></html>\r\n"},
         file_part("image/png", "logo.png", png, "Content-ID: <logo@x>\r\n")},
        "related");
    std::string page = view(1);
    std::string body = body_of(page, 1, "parts");
    // HTML cannot stand inside <pre>, so the page closes it before the part and opens it again
    // behind it; the foot relies on finding it open.
    EXPECT_EQ(body.rfind("</pre>", 0), 0u) << body;
    // The "cid:" address becomes a link to the Content-ID in the user's folder. The picture is
    // stored under its own name, so the slot must keep the id, without its angle brackets, to find
    // the file.
    EXPECT_NE(body.find("<p>こん <img src=\"/mail/~taro/logo@x" + std::string(kSuffix) + "\""), std::string::npos)
        << body;
    EXPECT_EQ(body.find("<img src=\"/mail/~taro/logo.png"), std::string::npos);  // no tag of its own
    EXPECT_EQ(body.substr(body.size() - 5), "<pre>");
    EXPECT_EQ(file("logo.png"), png);
    EXPECT_EQ(user.attachment_content_ids[0].view(), "logo@x");
    EXPECT_EQ(slot_names(), (std::vector<std::string>{"logo.png"}));  // the HTML file is gone, its slot reused
    EXPECT_FALSE(has_file("noname0.dat"));
}

TEST_F(MessageViewTest, ADeclaredAttachmentWithAContentIdKeepsItsLink) {
    // Some clients give every part a Content-ID; the disposition still says
    // the part is an attachment, so the page offers it.
    std::string zip = "PK\x03\x04" + binary_bytes(400, 4);
    // Two parts with a Content-ID that differ in their disposition: the archive is declared an
    // attachment and keeps its link, the picture is not and gets no tag.
    add_multipart({text_part("See the file.\r\n"),
                   file_part("application/zip", "files.zip", zip,
                             "Content-Disposition: attachment; filename=\"files.zip\"\r\n"
                             "Content-ID: <part2@x>\r\n"),
                   file_part("image/png", "inline.png", "\x89PNG", "Content-ID: <inline@x>\r\n")});
    std::string page = view(1);
    EXPECT_NE(page.find(file_link("files.zip", "files.zip")), std::string::npos) << page;
    EXPECT_EQ(page.find("/mail/~taro/inline.png"), std::string::npos) << page;  // no disposition: no tag
    EXPECT_EQ(file("files.zip"), zip);
}

TEST_F(MessageViewTest, OfAnAlternativeOnlyTheHtmlIsShown) {
    add_multipart({text_part("plain version\r\n"),
                   {"Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n",
                    "<p>html=20version</p>\r\n"}},
                  "alternative");
    std::string page = view(1);
    std::string body = body_of(page, 1, "parts");
    // The plain version comes first in the mail, so it must be held back before the view has
    // reached the HTML.
    EXPECT_EQ(body.find("plain version"), std::string::npos);
    EXPECT_NE(body.find("<p>html version</p>"), std::string::npos);
    EXPECT_EQ(body.find("<hr>"), std::string::npos);  // no separator inside an alternative
}

TEST_F(MessageViewTest, AnHtmlNamedAttachmentIsShownAsHtml) {
    // The type says nothing useful, so the extension decides that this is HTML. The file written
    // on the way is removed, as the page itself shows the content.
    add_multipart({text_part("x\r\n"), file_part("application/octet-stream", "page.html", "<b>bold</b>")});
    std::string page = view(1);
    std::string body = body_of(page, 1, "parts");
    EXPECT_NE(body.find("</pre>"), std::string::npos);
    EXPECT_NE(body.find("<b>bold</b>"), std::string::npos);
    EXPECT_FALSE(has_file("page.html"));
}

TEST_F(MessageViewTest, AMessageThatIsAPictureGetsItsFile) {
    std::string gif = "GIF89a" + binary_bytes(200, 4);
    add("picture", "Content-Type: image/gif; name=\"a.gif\"\r\nContent-Transfer-Encoding: base64",
        base64_lines(gif));
    std::string page = view(1);
    // There are no parts here, so no "<hr>" comes before the picture, and the headers of the
    // message itself give the type and the name.
    EXPECT_EQ(body_of(page, 1, "picture"), image_tag("a.gif"));
    EXPECT_EQ(file("a.gif"), gif);
}

TEST_F(MessageViewTest, ABase64PartWhoseLastGroupIsShortKeepsItsBytes) {
    // "abcd" is "YWJjZA" without its padding.
    add_multipart({text_part("x\r\n"),
                   {"Content-Type: application/octet-stream; name=\"short.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n",
                    "YWJjZA\r\n"},
                   file_part("application/octet-stream", "next.bin", "next")});
    view(1);
    // Two characters still wait when the boundary comes. They must go to this file before it is
    // closed, or it would end as "abc" or the next one would start with them.
    EXPECT_EQ(file("short.bin"), "abcd");
    EXPECT_EQ(file("next.bin"), "next");
}

TEST_F(MessageViewTest, AnUnencodedAttachmentKeepsItsLineEndsOnAFoldedPage) {
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    add_multipart({text_part("x\r\n"),
                   {"Content-Type: application/x-sh; name=\"run.sh\"\r\n", "echo one\r\n\r\necho two\r\n"}});
    view(1);
    // The "<br>" of a folded page belongs to text that is shown. A file must get the CR LF of the
    // mail instead, on its empty line too.
    EXPECT_EQ(file("run.sh"), "echo one\r\n\r\necho two\r\n");
}

TEST_F(MessageViewTest, ATextLineEndingInsideACharacterLeavesThePageIntact) {
    // A folded line that ends with the lead byte of a Shift_JIS character:
    // the page's "<br>" after it is still HTML.
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    add("first", "Content-Type: text/plain; charset=shift_jis", "cut \x82\r\nnext\r\n");
    std::string page = view(1);
    // The lone lead byte is dropped at the line's end. Kept, it would join with the "<" that
    // follows and leave "br>" as text.
    EXPECT_NE(page.find("<hr></pre>cut <br>next<br><pre><hr>"), std::string::npos);
}

// --- the text file --------------------------------------------------------------

TEST_F(MessageViewTest, TextFileHoldsTheHeadLinesAndTheText) {
    // The JIS text must arrive converted, as the file is written in the same charset as the pages.
    add("first", "", "line one\r\n\x1b$B$3$s\x1b(B\r\n");
    std::string file_text = text_file(1);
    EXPECT_EQ(file_text, text(17) + ": first\r\n" + text(21) + ": 2002/03/05 10:20:01\r\n" + text(15) +
                             ": sender1@example.test\r\n\r\nline one\r\nこん\r\n");
    EXPECT_NE(headers().find("Content-Disposition: attachment\r\n"), std::string::npos);
}

TEST_F(MessageViewTest, TextFileHeadLinesKeepTheCharsetEachFieldArrivedIn) {
    // Raw EUC-JP in the Subject, raw UTF-8 in the From, no labels anywhere.
    server.add_message("Subject: \xB2\xF1\xB5\xC4\xA4\xCE\xA4\xAA\xC3\xCE\xA4\xE9\xA4\xBB\r\n"
                       "Date: Tue, 5 Mar 2002 10:20:01 +0900\r\nFrom: J\xC3\xBCrgen <j@example.de>",
                       "line\r\n");
    std::string file_text = text_file(1);
    // Each field is judged by its own bytes, since no one charset fits both. The letter that
    // Shift_JIS lacks becomes "〓" in the file and a reference on the page.
    EXPECT_EQ(file_text, text(17) + ": 会議のお知らせ\r\n" + text(21) + ": 2002/03/05 10:20:01\r\n" + text(15) +
                             ": J〓rgen <j@example.de>\r\n\r\nline\r\n");
    std::string page = view(1);
    EXPECT_NE(page.find("会議のお知らせ"), std::string::npos);
    EXPECT_NE(page.find("J&#252;rgen"), std::string::npos);
}

TEST_F(MessageViewTest, TextFileOfAMultipartHasNoHtmlAndNoFiles) {
    // The browser and folding settings are those of a folded page. They must have no effect on the
    // file, which keeps CR LF and contains no tags.
    connection_flags = browser_flag::mozilla2;
    user.folding = 1;
    add_multipart({text_part("the text\r\n"),
                   {"Content-Type: text/html\r\n", "<p>html</p>\r\n"},
                   file_part("application/zip", "a.zip", "PK")});
    std::string file_text = text_file(1);
    EXPECT_EQ(file_text.substr(file_text.find("\r\n\r\n") + 4), "the text\r\n");
    // A text file has no links, so nothing may be stored for the archive either.
    EXPECT_FALSE(has_file("a.zip"));
}

TEST_F(MessageViewTest, TextFileEndsWithTheHeaderLinesWhenShown) {
    user.header_flag = 1;
    add("first", "", "x\r\n");
    // Unlike on the page, the header lines are not escaped here: the Message-Id keeps its "<" and
    // ">".
    std::string file_text = text_file(1);
    EXPECT_EQ(file_text.substr(file_text.find("\r\n\r\n") + 4),
              "x\r\nSubject: first\nDate: Tue, 5 Mar 2002 10:20:01 +0900\nFrom: sender1@example.test\n"
              "Message-Id: <m1@example.test>\n");
}

// --- split messages ------------------------------------------------------------

class SplitMessageTest : public MessageViewTest {
protected:
    // A picture sent in three mails: the enclosed message's header section
    // and the start of its base64 body in part 1, the rest in parts 2 and 3.
    void add_split_picture(bool with_part_3 = true) {
        picture = binary_bytes(4000, 9);
        std::string encoded = base64_lines(picture);
        // An encoded line has 76 characters and CR LF, so rounding to 78 cuts between lines. The
        // 5478 encoded bytes are split into 1794, 1794 and 1890.
        std::size_t third = encoded.size() / 3 / 78 * 78;
        std::string enclosed = "Subject: holiday picture\r\nContent-Type: image/jpeg; name=\"holiday.jpg\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n";
        // These header lines belong to the enclosed message and stand in the body of part 1. The
        // mail's own headers say only that it is a part, so the type and the name of the picture
        // come from here.
        add_part(1, enclosed + encoded.substr(0, third));
        // A message between the parts shows that they are searched for and not taken from the next
        // number.
        server.add_simple(7, "unrelated");
        add_part(2, encoded.substr(third, third));
        if (with_part_3) {
            add_part(3, encoded.substr(2 * third));
        }
    }
    // The parts belong together by the id and are ordered by number. They have no Message-Id,
    // which is why the note test builds its navigation with an empty one.
    void add_part(int number, const std::string& body) {
        server.add_message("Subject: holiday [" + std::to_string(number) +
                               "/3]\r\nFrom: sender1@example.test\r\nContent-Type: message/partial; "
                               "id=\"split@x\"; number=" +
                               std::to_string(number) + "; total=3",
                           body);
    }
    std::string picture;
};

TEST_F(SplitMessageTest, ThreePartsAreJoined) {
    add_split_picture();
    // Messages: 1 part 1, 2 unrelated, 3 part 2, 4 part 3.
    std::string page = view(1);
    // Each missing part is searched from the first message on, by headers alone (TOP n 0), and
    // fetched when found: 2 is unrelated and 3 is part 2. The search for part 3 starts over at 2
    // and reaches it at 4. Message 1 is left out as the one shown.
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 1", "TOP 2 0", "TOP 3 0",
                                           "RETR 3", "TOP 2 0", "TOP 3 0", "TOP 4 0", "RETR 4", "QUIT"}));
    EXPECT_EQ(file("holiday.jpg"), picture);
    EXPECT_NE(page.find("<hr>" + image_tag("holiday.jpg") + "<hr><form"), std::string::npos);
    EXPECT_EQ(page.find(text(133)), std::string::npos);
    // The page keeps the subject of the mail that was opened, not the enclosed message's "holiday
    // picture".
    EXPECT_NE(page.find("<title>1. holiday [1/3]"), std::string::npos);
}

TEST_F(SplitMessageTest, ProbesSkipTheMessageShown) {
    server.add_simple(7, "unrelated");
    add_split_picture();
    // Messages: 1 unrelated, 2 part 1, 3 unrelated, 4 part 2, 5 part 3.
    view(2);
    // Each search starts at 1, below the message shown, since parts may arrive in any order, and
    // steps over 2.
    EXPECT_EQ(server.commands(),
              (Commands{"USER taro", "PASS secret", "RETR 2", "TOP 1 0", "TOP 3 0", "TOP 4 0", "RETR 4", "TOP 1 0",
                        "TOP 3 0", "TOP 4 0", "TOP 5 0", "RETR 5", "QUIT"}));
    EXPECT_EQ(file("holiday.jpg"), picture);
}

TEST_F(SplitMessageTest, AMissingPartEndsThePageWithItsNote) {
    add_split_picture(false);
    std::string page = view(1);
    // The mailbox has three messages, so TOP 4 fails and ends the search. No third RETR follows.
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 1", "TOP 2 0", "TOP 3 0",
                                           "RETR 3", "TOP 2 0", "TOP 3 0", "TOP 4 0", "QUIT"}));
    // The page stops at the note: no reply form comes after it, only the navigation and the page
    // end.
    std::string end = "<center><b>" + text(133) + "</b><br></font><hr>" + navigation(1, "") + "</center>" + page_end();
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
    // The picture's file was open across the messages and has to be released although its rest
    // never came.
    EXPECT_EQ(user.attachment_in_use[0].load(), 0);
}

TEST_F(SplitMessageTest, ALaterPartOnItsOwnSaysWhereToStart) {
    add_split_picture();
    std::string page = view(3);
    EXPECT_NE(page.find("<hr><center>\r\n分割されたメールは最初のメール(件名に[1/3]がついているメール)を読んでください。"
                        "\r\n\r\n</center>"),
              std::string::npos);
    // A later part cannot be decoded without the start, so nothing else is fetched and no search
    // is made.
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "RETR 3", "QUIT"}));
    EXPECT_EQ(user.attachment_slot_counter, 0);
}

// --- the attachment file of a later view -------------------------------------------

TEST_F(MessageViewTest, TheNextSessionRemovesTheFilesOfTheLastMessage) {
    add_multipart({text_part("x\r\n"), file_part("application/zip", "a.zip", "PK")});
    server.add_simple(2, "second");
    view(1);
    ASSERT_TRUE(has_file("a.zip"));
    // The files last only until the same user's next session, which must also give the slots back;
    // otherwise ten attachments would be the limit over all messages.
    view(2);
    EXPECT_FALSE(has_file("a.zip"));
    EXPECT_EQ(user.attachment_slot_counter, 0);
}

}  // namespace
}  // namespace qavo

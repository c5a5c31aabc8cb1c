#include "http/output_buffer.h"

#include "common/text.h"
#include "unit/support/page_fixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

namespace qavo {
namespace {

class OutputBufferTest : public ::testing::Test {
protected:
    OutputBufferTest() { buffer.attach_sink(&sink); }

    std::string write(std::string_view text, unsigned flags) {
        sink.text.clear();
        buffer.write(text, flags, context);
        return sink.text;
    }

    RecordingSink sink;
    OutputBuffer buffer;
    WriteContext context;
};

struct Case {
    const char* input;
    unsigned flags;
    const char* expected;
};

TEST_F(OutputBufferTest, PlainModePassesProgramHtmlUnchanged) {
    EXPECT_EQ(write("<b>日本語</b> & text\r\n", kWritePlain), "<b>日本語</b> & text\r\n");
    EXPECT_EQ(buffer.code_state(), OutputBuffer::kText);
}

TEST_F(OutputBufferTest, EscapingModeEscapesMarkupAndLineEnds) {
    const std::vector<Case> cases = {
        {"<a & b>", kWriteEscape, "&lt;a &amp; b&gt;"},
        {"a\r\nb\n", kWriteEscape, "a\r\nb\n"},
        {"a\r\nb\n", kWriteEscape | kWriteBreaks, "a<br>b<br>"},
        {"漢字<>", kWriteEscape, "漢字&lt;&gt;"},
        // A trail byte that equals "\\" or "@" stays part of its character.
        {"ソ表@", kWriteEscape, "ソ表@"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.input, c.flags), c.expected) << c.input;
}

TEST_F(OutputBufferTest, BlankRunsBecomeNbspOnlyWhenAsked) {
    context.blank_runs_as_nbsp = true;
    EXPECT_EQ(write("a  b   c", kWriteEscape), "a &nbsp;b &nbsp;&nbsp;c");
    // The previous byte is counted within one call only.
    EXPECT_EQ(write(" x", kWriteEscape), " x");
    context.blank_runs_as_nbsp = false;
    EXPECT_EQ(write("a  b", kWriteEscape), "a  b");
    context.blank_runs_as_nbsp = true;
    EXPECT_EQ(write("a  b", kWritePlain), "a  b");
}

TEST_F(OutputBufferTest, AutoLinks) {
    context.link_suffix = "?user=u?check=7";
    const unsigned links = kWriteEscape | kWriteLinks;
    const std::vector<Case> cases = {
        {"see http://host/x.html, or", links,
         "see <a href=\"http://host/x.html,\">http://host/x.html,</a> or"},
        {"ftp://ftp.x/pub", links, "<a href=\"ftp://ftp.x/pub\">ftp://ftp.x/pub</a>"},
        {"to a.b@c.d. now", links,
         "to <a href=\"/mail/write/index.html?to=a.b@c.d.?user=u?check=7\">a.b@c.d.</a> now"},
        {"mail x@localhost now", links, "mail x@localhost now"},
        {"http://", links, "http://"},
        {"https://x", links, "https://x"},
        {"note: this", links, "note: this"},
        {"http://a.b/<i>", links, "<a href=\"http://a.b/\">http://a.b/</a>&lt;i&gt;"},
        {"(http://a.b/c)", links, "(<a href=\"http://a.b/c\">http://a.b/c</a>)"},
        // The mail's own "&" stays text, in words and addresses too.
        {"word&more R&copy2 x&#233;", links, "word&amp;more R&amp;copy2 x&amp;#233;"},
        {"http://x.jp/?a=1&b=2", links, "<a href=\"http://x.jp/?a=1&amp;b=2\">http://x.jp/?a=1&amp;b=2</a>"},
        // Without the link flag nothing is linked.
        {"http://host/x.html", kWriteEscape, "http://host/x.html"},
        {"a@b.c", kWriteEscape, "a@b.c"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.input, c.flags), c.expected) << c.input;
}

// A line written in pieces: an address still open at the end of a piece
// that goes on is carried into the next write, wherever the cut fell.
TEST_F(OutputBufferTest, AnAddressCutBetweenTwoPiecesIsOneLink) {
    context.link_suffix = "?user=u";
    const unsigned links = kWriteEscape | kWriteLinks;
    const struct {
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"see http://exa", "mple.jp/x y", "see <a href=\"http://example.jp/x\">http://example.jp/x</a> y"},
        {"see h", "ttp://a.jp/x y", "see <a href=\"http://a.jp/x\">http://a.jp/x</a> y"},
        {"日本語http://a.jp/", "x日本語", "日本語<a href=\"http://a.jp/x\">http://a.jp/x</a>日本語"},
        {"to a.b@c", ".jp now", "to <a href=\"/mail/write/index.html?to=a.b@c.jp?user=u\">a.b@c.jp</a> now"},
        {"a word", "s more", "a words more"},
    };
    for (const auto& c : cases) {
        sink.text.clear();
        buffer.write(c.first, links | kWriteGoesOn, context);
        buffer.write(c.second, links, context);
        EXPECT_EQ(sink.text, c.expected) << c.first;
    }
}

TEST_F(OutputBufferTest, ACarriedAddressIsWrittenOutBeforeAnythingElse) {
    context.link_suffix = "?user=u";
    const unsigned links = kWriteEscape | kWriteLinks | kWriteGoesOn;
    write("see http://a.jp/x", links);
    EXPECT_EQ(write("<br>", kWritePlain), "<a href=\"http://a.jp/x\">http://a.jp/x</a><br>");
    write("mail a@b.jp", links);
    sink.text.clear();
    buffer.end_mail_text(context);
    EXPECT_EQ(sink.text, "<a href=\"/mail/write/index.html?to=a@b.jp?user=u\">a@b.jp</a>");
    write("at http://a.jp/y", links);
    sink.text.clear();
    buffer.send("</pre>");
    EXPECT_EQ(sink.text, "<a href=\"http://a.jp/y\">http://a.jp/y</a></pre>");
    // Without the flag the address ends with its write, as before.
    EXPECT_EQ(write("see http://a.jp/z", kWriteEscape | kWriteLinks), "see <a href=\"http://a.jp/z\">http://a.jp/z</a>");
}

TEST_F(OutputBufferTest, BlankAfterLinkIsNeverNbsp) {
    context.blank_runs_as_nbsp = true;
    EXPECT_EQ(write("http://a.b/c  d", kWriteEscape | kWriteLinks),
              "<a href=\"http://a.b/c\">http://a.b/c</a> &nbsp;d");
}

TEST_F(OutputBufferTest, OverlongWordIsCutIntoPlainWords) {
    std::string word(5000, 'w');
    EXPECT_EQ(write(word, kWriteEscape | kWriteLinks), word);
    std::string address = "http://" + std::string(5000, 'h');
    std::string out = write(address, kWriteEscape | kWriteLinks);
    std::string first = address.substr(0, 4095);
    EXPECT_EQ(out, "<a href=\"" + first + "\">" + first + "</a>" + address.substr(4095));
}

TEST_F(OutputBufferTest, HalfWidthKatakanaAreWidened) {
    const std::vector<Case> cases = {
        {"\xB6\xDE", kWritePlain, "ガ"},
        {"\xB1\xDE.", kWritePlain, "ア゛."},
        {"\xCA\xDF\xCA\xDE", kWritePlain, "パバ"},
        {"\xB3\xDF.", kWriteEscape, "ウ゜."},
        {"\xB6\xB6<", kWriteEscape, "カカ&lt;"},
        {"\xDE!", kWritePlain, "\xDE!"},  // a lone mark outside a kana run stays half-width
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.input, c.flags), c.expected) << c.input;
}

TEST_F(OutputBufferTest, KatakanaPendingAtEndGoesOutWithNextCall) {
    EXPECT_EQ(write("x\xB6", kWriteEscape), "x");
    EXPECT_EQ(buffer.pending_byte(), 0xB6u);
    EXPECT_EQ(write("\xDE!", kWriteEscape), "ガ!");
    EXPECT_EQ(write("\xB1", kWriteEscape), "");
    EXPECT_EQ(write("<", kWriteEscape), "ア&lt;");
}

TEST_F(OutputBufferTest, Iso2022JpIsConvertedOnTheFly) {
    const std::vector<Case> cases = {
        {"\x1B$B\x30\x21\x1B(B", kWritePlain, "\x88\x9F"},
        {"a\x1B$B\x30\x21\x30\x22\x1B(Bz", kWriteEscape, "a\x88\x9F\x88\xA0z"},
        {"\x1B$@\x24\x22\x1B(J!", kWriteEscape, "あ!"},
        // A line end closes a stretch that was never closed.
        {"\x1B$B\x30\x21\nab", kWriteEscape, "\x88\x9F\nab"},
        {"\x1B(X", kWritePlain, "\x1B(X"},
        {"\x1B$(D", kWritePlain, "\x1B$(D"},
        // JIS X 0201 katakana after ESC ( I, and between SO and SI.
        {"\x1B(I\x36\x5E\x31\x1B(B.", kWriteEscape, "ガア."},
        {"\x0E\x31\x32\x0F.", kWriteEscape, "アイ."},
        {"\x1B(I\x31\nx", kWriteEscape, "ア\nx"},
    };
    for (const Case& c : cases) {
        buffer.reset();
        EXPECT_EQ(write(c.input, c.flags), c.expected) << c.input;
        EXPECT_EQ(buffer.code_state(), OutputBuffer::kText) << c.input;
    }
}

TEST_F(OutputBufferTest, JisStretchSpansCalls) {
    EXPECT_EQ(write("\x1B$B\x30", kWriteEscape), "");
    EXPECT_EQ(buffer.code_state(), OutputBuffer::kJisTwoByte);
    EXPECT_EQ(write("\x21\x1B(", kWriteEscape), "\x88\x9F");
    EXPECT_EQ(write("B<", kWriteEscape), "&lt;");
}

TEST_F(OutputBufferTest, ShiftJisCharacterSpansCalls) {
    EXPECT_EQ(write("a\x88", kWriteEscape), "a");
    EXPECT_EQ(buffer.code_state(), OutputBuffer::kTrailNext);
    EXPECT_EQ(write("\x9F<", kWriteEscape), "\x88\x9F&lt;");
}

// A stray ESC or a byte pair that is no JIS X 0208 character must not let a
// mail put live markup into the page.
TEST_F(OutputBufferTest, EscapeSequencesCannotSmuggleMarkup) {
    const std::vector<Case> cases = {
        {"\x1B<script>", kWriteEscape, "\x1B&lt;script&gt;"},
        {"\x1B(<b>", kWriteEscape, "\x1B(&lt;b&gt;"},
        {"\x1B$<b>", kWriteEscape, "\x1B$&lt;b&gt;"},
        // 0x21 0x1D would come out of the arithmetic as "<".
        {"\x1B$B\x21\x1D\x1B(B", kWriteEscape, "!\x1D"},
        {"\x1B$B<\x01\x1B(B", kWriteEscape, "&lt;\x01"},
        {"\x1B$B\x7F>\x1B(B", kWriteEscape, "\x7F&gt;"},
        // Plain mode passes the bytes as they are (no arithmetic either).
        {"\x1B$B\x21\x1D\x1B(B", kWritePlain, "!\x1D"},
    };
    for (const Case& c : cases) {
        buffer.reset();
        std::string out = write(c.input, c.flags);
        EXPECT_EQ(out, c.expected) << c.input;
        if (c.flags & kWriteEscape) {
            EXPECT_EQ(out.find('<'), std::string::npos) << c.input;
        }
    }
}

TEST_F(OutputBufferTest, CharacterMarksBecomeCharacterReferences) {
    const std::vector<Case> cases = {
        {"caf\x1B#E9; & co", kWriteEscape, "caf&#233; &amp; co"},
        {"\x1B#1F600;", kWritePlain, "&#128512;"},
        {"<p>\x1B#1F600;</p>", kWritePlain, "<p>&#128512;</p>"},
        {"\x1B#4E2D;\x1B#10FFFF;", kWriteEscape | kWriteBreaks, "&#20013;&#1114111;"},
        // A mark ends a word that is being linked, and links nothing itself.
        {"see http://x.jp/\x1B#E9; ok", kWriteEscape | kWriteLinks,
         "see <a href=\"http://x.jp/\">http://x.jp/</a>&#233; ok"},
        {"a\x1B#E9;b@c.jp", kWriteEscape | kWriteLinks,
         "a&#233;<a href=\"/mail/write/index.html?to=b@c.jp\">b@c.jp</a>"},
        // Inside a JIS stretch and beside widened katakana.
        {"\x1B$BF|\x1B#E9;\x1B(B", kWriteEscape, "日&#233;"},
        {"\xB6\x1B#E9;\xDE", kWriteEscape, "カ&#233;\xDE"},  // a lone voiced mark stays half-width
        // Not marks: the bytes go on as an unknown escape did, escaped.
        {"\x1B#41;", kWriteEscape, "\x1B#41;"},
        {"\x1B#0E9;", kWriteEscape, "\x1B#0E9;"},
        {"\x1B#e9;", kWriteEscape, "\x1B#e9;"},
        {"\x1B#1234567;", kWriteEscape, "\x1B#1234567;"},
        {"\x1B#<b>", kWriteEscape, "\x1B#&lt;b&gt;"},
        {"\x1B#E9<b>", kWriteEscape, "\x1B#E9&lt;b&gt;"},
        {"\x1B#E9&amp;", kWriteEscape, "\x1B#E9&amp;amp;"},
    };
    for (const Case& c : cases) {
        buffer.reset();
        std::string out = write(c.input, c.flags);
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

TEST_F(OutputBufferTest, CharacterMarksInATextFile) {
    context.marks_as_substitute = true;
    EXPECT_EQ(write("caf\x1B#E9; \x1B#1F600;\r\n", kWritePlain), "caf〓 〓\r\n");
    // A look-alike where CP932 has one: WAVE DASH, MINUS SIGN.
    EXPECT_EQ(write("10\x1B#301C;12 \x1B#2212;1", kWritePlain), "10～12 －1");
    EXPECT_EQ(write("\x1B#41;", kWritePlain), "\x1B#41;");
}

TEST_F(OutputBufferTest, CharacterMarkSpansCalls) {
    EXPECT_EQ(write("a\x1B", kWriteEscape), "a");
    EXPECT_EQ(write("#1F", kWriteEscape), "");
    EXPECT_EQ(write("600;b", kWriteEscape), "&#128512;b");
    // An unfinished mark is dropped when the mail text ends.
    write("x\x1B#1F6", kWriteEscape);
    buffer.end_mail_text();
    EXPECT_EQ(write("<p>", kWritePlain), "<p>");
}

TEST_F(OutputBufferTest, LastKatakanaBeforeEscapeIsKept) {
    EXPECT_EQ(write("\x1B(I\x36\x1B(B", kWriteEscape), "カ");
    EXPECT_EQ(write("\x1B(I\x36\x31\x1B$B\x30\x21\x1B(B", kWriteEscape), "カア\x88\x9F");
}

TEST_F(OutputBufferTest, QuotingModePrefixesLinesAfterTheFirst) {
    context.quotation_mark = "> ";
    EXPECT_EQ(write("a\nb\nc", kWriteQuote), "a\n> b\n> c");
    EXPECT_EQ(write("\r\nx\r\n", kWriteQuote), "\r\n> x\r\n");
    context.quotation_mark = "";
    EXPECT_EQ(write("a\nb", kWriteQuote), "a\nb");
}

TEST_F(OutputBufferTest, EndMailTextSettlesOpenCharacters) {
    struct EndCase {
        const char* mail;
        const char* expected;  // the mail, then "</pre>" written in plain mode
    };
    const std::vector<EndCase> cases = {
        {"abc\x88", "abc</pre>"},                   // lead byte without trail
        {"\x1B$B\x30\x21", "\x88\x9F</pre>"},      // stretch never closed
        {"\x1B$B\x30\x21\x30", "\x88\x9F</pre>"},  // half a JIS pair
        {"x\x1B", "x</pre>"},                      // escape cut short
        {"x\x1B$", "x</pre>"},
        {"\x1B(I\x31", "ア</pre>"},                // katakana stretch, kana pending
        {"\x0E\x31\x32", "アイ</pre>"},
        {"\xB6", "カ</pre>"},                       // a half-width kana is a whole character
    };
    for (const EndCase& c : cases) {
        buffer.reset();
        sink.text.clear();
        buffer.write(c.mail, kWriteEscape, context);
        buffer.end_mail_text();
        EXPECT_EQ(buffer.code_state(), OutputBuffer::kText) << c.mail;
        buffer.write("</pre>", kWritePlain, context);
        EXPECT_EQ(sink.text, c.expected) << c.mail;
    }
}

TEST_F(OutputBufferTest, WithoutEndMailTextAnOpenStretchTakesThePageHtml) {
    // What the end call prevents: the page's own tags read as JIS pairs.
    write("\x1B$B\x30\x21", kWriteEscape);
    EXPECT_NE(write("</pre>", kWritePlain), "</pre>");
}

TEST_F(OutputBufferTest, DirectSendKeepsByteOrder) {
    write("a\x88", kWriteEscape);
    buffer.send("</pre>");
    EXPECT_EQ(sink.text, "a\x88</pre>");
    // The lead byte went out; the state still expects its trail byte.
    EXPECT_EQ(write("\x9F", kWritePlain), "\x9F");
}

TEST_F(OutputBufferTest, LongTextIsSentInPiecesThatNeverSplitAnEscape) {
    std::string text(4094, 'a');
    text += "<b>";
    text += std::string(9000, 'c');
    sink.pieces.clear();
    std::string out = write(text, kWriteEscape);
    EXPECT_EQ(out, std::string(4094, 'a') + "&lt;b&gt;" + std::string(9000, 'c'));
    ASSERT_GE(sink.pieces.size(), 3u);
    for (const std::string& piece : sink.pieces) EXPECT_LE(piece.size(), OutputBuffer::kCapacity);
    EXPECT_EQ(sink.pieces[0], std::string(4094, 'a'));  // "&lt;" did not fit whole
}

// Runs of ASCII that no mode changes go out in one piece; the bytes between
// them are still taken one by one, across the staging area's capacity.
TEST_F(OutputBufferTest, LongMixedTextComesOutAsByteByByte) {
    context.blank_runs_as_nbsp = true;
    const std::vector<Case> cases = {
        {"ab  <c>&d\r\n", kWriteEscape, "ab &nbsp;&lt;c&gt;&amp;d\r\n"},
        {"ab  <c>&d\r\n", kWriteEscape | kWriteBreaks, "ab &nbsp;&lt;c&gt;&amp;d<br>"},
        {"x \x1B$BF|\x1B(B y", kWriteEscape, "x \x93\xFA y"},
        {"\x0E" "1\x0F" "z ", kWriteEscape, "\x83\x41z "},
        {"<p>\x8A\xBF  q</p>\n", kWritePlain, "<p>\x8A\xBF  q</p>\n"},
        // Half-width "ka" and its voicing mark become one full-width "ga".
        {"a\xB6\xDE" "b ", kWriteEscape, "a\x83\x4B" "b "},
    };
    for (const Case& c : cases) {
        std::string input, expected;
        for (int i = 0; i < 1500; ++i) {
            input += c.input;
            expected += c.expected;
        }
        sink.pieces.clear();
        EXPECT_EQ(write(input, c.flags), expected) << c.input;
        for (const std::string& piece : sink.pieces) EXPECT_LE(piece.size(), OutputBuffer::kCapacity);
    }
}

TEST_F(OutputBufferTest, DoubleByteCharacterIsNeverSplitBetweenSends) {
    std::string text(4094, 'a');
    text += "漢";
    sink.pieces.clear();
    write(text, kWritePlain);
    for (const std::string& piece : sink.pieces) {
        ASSERT_FALSE(piece.empty());
        EXPECT_FALSE(is_lead_byte(piece.back())) << piece.size();
    }
}

TEST_F(OutputBufferTest, ResetForgetsOpenState) {
    write("\x1B$B\x30", kWriteEscape);
    buffer.reset();
    EXPECT_EQ(buffer.code_state(), OutputBuffer::kText);
    EXPECT_EQ(buffer.pending_byte(), 0u);
    EXPECT_EQ(write("ok", kWriteEscape), "ok");
}

TEST(OutputBufferSocket, SendsToTheSocketAndNotAfterItWasMarkedClosed) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int browser = fds[0];
    OutputBuffer buffer;
    buffer.attach_socket(&browser);
    WriteContext context;
    buffer.send("HTTP/1.0 200 OK\r\n");
    buffer.write("<a & b>", kWriteEscape, context);
    char received[64] = {};
    ssize_t n = ::recv(fds[1], received, sizeof received, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(n)), "HTTP/1.0 200 OK\r\n&lt;a &amp; b&gt;");

    browser = -1;  // what the idle rule does after closing it
    buffer.write("lost", kWritePlain, context);
    buffer.send("lost");
    EXPECT_EQ(::recv(fds[1], received, sizeof received, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace qavo

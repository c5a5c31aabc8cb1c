#include "page_kit/form_text.h"

#include <gtest/gtest.h>

#include <string>

#include "http/connection.h"
#include "http/response_writer.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

class FormTextTest : public PageFixture {
protected:
    // The text between the program's own quotes, as the browser gets it.
    std::string attribute(const std::string& text) {
        sink.clear();
        write_text(*connection, "\"");
        write_attribute_text(*connection, text);
        write_text(*connection, "\"");
        return sink.text;
    }
    std::string element(const std::string& text, const std::string& mark = "") {
        sink.clear();
        write_element_text(*connection, text, mark);
        write_text(*connection, "</x>");
        return sink.text;
    }
};

TEST_F(FormTextTest, AttributeValues) {
    struct Case {
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"\"'<>&", "\"&quot;'&lt;&gt;&amp;\""},
        // Half-width katakana are widened, the last one too.
        {"\xB6\xDE\xB1", "\"ガア\""},
        // JIS text becomes Shift_JIS; a JIS byte equal to '"' is no quote.
        {"\x1b$B\"!\x1b(B\"", "\"◆&quot;\""},
        // A lead byte whose trail byte is missing or no trail byte is dropped.
        {"a\x82", "\"a\""},
        {"a\x82<", "\"a&lt;\""},
        {"表", "\"表\""},
    };
    for (const Case& c : cases) EXPECT_EQ(attribute(c.text), c.sent) << c.text;
}

TEST_F(FormTextTest, LongAttributeValuesAreCutAtACharacter) {
    std::string text(4094, 'a');
    text += "表";  // its second byte would be the 4096th
    std::string sent = attribute(text);
    EXPECT_EQ(sent, "\"" + std::string(4094, 'a') + "\"");
}

TEST_F(FormTextTest, ElementTexts) {
    struct Case {
        std::string text;
        std::string mark;
        std::string sent;
    };
    const Case cases[] = {
        {"a < b && c > d", "", "a &lt; b &amp;&amp; c &gt; d</x>"},
        {"one\r\ntwo\r\n", "> ", "one\r\n&gt; two\r\n</x>"},
        {"\n\n", ">", "\n&gt;\n</x>"},
        {"one\ntwo", "", "one\ntwo</x>"},
        // An open two-byte stretch is closed at the line end and at the end.
        {"\x1b$B7oL>\n\x1b$B7o", "| ", "件名\n| 件</x>"},
        {"\x1b$B7", "", "</x>"},
        {"\xB1", "", "ア</x>"},
    };
    for (const Case& c : cases) EXPECT_EQ(element(c.text, c.mark), c.sent) << c.text;
}

TEST_F(FormTextTest, BlankRunsStayBlanksForNewBrowsersWithFolding) {
    auto& user = add_user("taro", "secret");
    user.folding = 1;
    connection->user = &user;
    connection->browser_flags = browser_flag::mozilla2 | browser_flag::version4;
    EXPECT_EQ(element("a   b"), "a   b</x>");
}

}  // namespace
}  // namespace qavo

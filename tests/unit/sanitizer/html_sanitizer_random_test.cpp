// Random mixes of the pieces that hostile mail is made of. Whatever comes
// in, what the sanitiser writes, read back as a browser reads it, holds only
// kept elements and attributes, no active URL, no style that escapes the
// mail, and closes every element it opens.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "sanitizer/html_element_policy.h"
#include "sanitizer/html_sanitizer.h"
#include "sanitizer/html_tokenizer.h"

namespace qavo {
namespace {

// The pieces are drawn singly and joined without a separator, so syntax also arises across their
// borders: "&#" followed by "x6A;" spells a reference to the letter j, and "<a href=" followed by
// "javascript:" an active link. "\x82" is a Shift_JIS lead byte without its trail byte, while
// "\x83\x5C" is a whole character whose second byte looks like a backslash. The last entry points
// at a single zero byte in a string literal, which lives as long as the program.
const char* const kPieces[] = {
    "<", ">", "\"", "'", "=", "/", "-", "!", " ", "\n", "x", "&", "&#", "x6A;", "&colon;", ";",
    "<script>", "</script>", "<style>", "</style>", "<!--", "-->", "--!>", "<![CDATA[", "]]>",
    "<table>", "<tr>", "<td>", "</td>", "</table>", "<colgroup>", "<col>", "<caption>", "<li>", "<ul>",
    "<p>", "</p>", "<div>", "</div>", "<b>", "</b>", "<a href=", "</a>", "<img src=", "<svg>", "<math>",
    "<textarea>", "<title>", "<iframe>", "<noscript>", "<form>", "<meta http-equiv=refresh content=",
    "javascript:", "vbscript:", "data:text/html,", "cid:", "http://x/", " onerror=", " style=",
    "position:fixed", "{", "}", "(", ")", "url(", "expression(", "\\", "@media x{", "@import ", "[src*=",
    "\x82", "\x83\x5C", "\xB1", "\x1B$B", "\x0E", std::string_view("\0", 1).data(),
};

// Joins 1 to 60 pieces, each drawn from the whole table, so repeats are possible. The generator is
// taken by reference; a copy would give the same mail in every round.
std::string random_mail(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    std::string mail;
    for (int n = length(random); n > 0; --n) {
        const char* p = kPieces[piece(random)];
        // Read as a C string, the zero-byte piece would be empty and add nothing, so it is
        // appended by length.
        mail += (*p == '\0') ? std::string(1, '\0') : std::string(p);
    }
    return mail;
}

// Only the start of the value is compared, after ASCII letters are lowered. "cid:" counts as
// active here because an image reference that is kept must already have become a link to the
// attachment.
bool active_url(std::string value) {
    for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return value.rfind("javascript:", 0) == 0 || value.rfind("vbscript:", 0) == 0 ||
           value.rfind("data:text", 0) == 0 || value.rfind("cid:", 0) == 0;
}

TEST(HtmlSanitizerRandom, OutputHoldsOnlyWhatIsKept) {
    // The fixed seed repeats the same mails on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(20240607);
    for (int round = 0; round < 3000; ++round) {
        std::string mail = random_mail(random);
        StringSink out;
        EscapingHtmlSink sink(out);
        sanitize_html_mail(mail, MailLinks{"taro", "?lang=eng"}, sink);
        const std::string& html = out.text;
        SCOPED_TRACE(mail);
        ASSERT_EQ(html.find('\0'), std::string::npos);
        ASSERT_EQ(html.find('\x1B'), std::string::npos);
        ASSERT_EQ(html.find('\x0E'), std::string::npos);

        HtmlTokenizer tokens(html);
        std::vector<std::string> open;
        int holders = 0;
        for (HtmlToken t = tokens.next(); t.kind != HtmlTokenKind::end_of_text; t = tokens.next()) {
            if (t.kind == HtmlTokenKind::start_tag) {
                // No mix of the pieces can spell this class, so the element must come from the
                // sanitiser and is exempt from the policy for mail content.
                if (t.name == "div" && !t.attributes.empty() && t.attributes[0].name == "class" &&
                    t.attributes[0].value == "qavo-mail") {
                    ++holders;
                    open.push_back("div");
                    continue;
                }
                ElementPolicy policy = element_policy(t.name);
                ASSERT_TRUE(policy.rule == ElementRule::keep || policy.rule == ElementRule::style) << t.source;
                for (const HtmlAttribute& a : t.attributes) {
                    // The sanitiser may write these attributes itself, so the policy for the
                    // mail's own attributes does not decide about them.
                    bool added = (a.name == "rel" && t.name == "a") || (a.name == "referrerpolicy" && t.name == "img") ||
                                 (a.name == "media" && t.name == "style");
                    ASSERT_TRUE(added || attribute_kind(t.name, a.name) != AttributeKind::refused) << t.source;
                    if (a.name == "href" || a.name == "src" || a.name == "background") {
                        ASSERT_FALSE(active_url(std::string(a.value))) << t.source;
                    }
                    if (a.name == "style") {
                        ASSERT_EQ(std::string(a.value).find("fixed"), std::string::npos) << t.source;
                    }
                }
                if (policy.rule == ElementRule::style) {
                    // A style element is not put on the stack, so this read has to take its end
                    // tag too; otherwise the end tag branch below would compare it with some other
                    // element.
                    std::string_view sheet = tokens.read_raw_text("style");
                    ASSERT_EQ(sheet.find('<'), std::string_view::npos);
                    ASSERT_EQ(sheet.find("fixed"), std::string_view::npos);
                    ASSERT_EQ(sheet.find("expression"), std::string_view::npos);
                } else if (!(policy.flags & kVoid)) {
                    open.push_back(t.name);
                }
            } else if (t.kind == HtmlTokenKind::end_tag) {
                // Every end tag closes the element opened last.
                ASSERT_FALSE(open.empty()) << t.source;
                // Equal counts would not be enough: "<b><i></b></i>" fails here, because i is on
                // top when b is closed.
                ASSERT_EQ(open.back(), t.name);
                open.pop_back();
            }
        }
        EXPECT_EQ(holders, 1);
        EXPECT_TRUE(open.empty());
    }
}

}  // namespace
}  // namespace qavo

/*
 * Checks the page that answers a mail form whose addresses are missing or malformed. Each test
 * prepares a connection as if the form had just been parsed, has the page written into the
 * fixture's sink, and compares the result with what was typed. The main concern is that the user's
 * input comes back intact and escaped, with the signature in it exactly once.
 */
#include "pages/address_error_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

// Set as the connection's link suffix and expected again, unchanged, at the end of the link in the
// page's foot.
constexpr const char* kSuffix = "?user=taro?check=7";

std::string text(int index) { return catalogue_text(index, Language::japanese); }

class AddressErrorPageTest : public PageFixture {
protected:
    AddressErrorPageTest() : user(add_user("taro", "secret", "Taro")) {
        set_new_user_options(user);
        user.signature = "-- Taro";
        configuration().shared_book.clear();
    }

    // One post of the write form, as the form parser leaves it, and the
    // page that answers it.
    std::string answer(const std::string& to, const std::string& cc, const std::string& typed) {
        // A new connection and an emptied sink for each call, so a test can post several times and
        // body() holds the last page only.
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        sink.clear();
        connection->user = &user;
        connection->login_flag = 1;
        connection->link_suffix = kSuffix;
        connection->browser_flags = browser_flag::mozilla2;
        std::strcpy(connection->form_slots[posted_slot::to], to.c_str());
        std::strcpy(connection->form_slots[posted_slot::cc], cc.c_str());
        std::strcpy(connection->form_slots[posted_slot::subject], "Plans");
        std::string posted = typed + "\r\n";  // the parser ends every line with CR LF
        // The copy includes the terminating zero, while the length set below does not count it.
        std::memcpy(connection->quote, posted.data(), posted.size() + 1);
        connection->posted_text_length = static_cast<std::int32_t>(posted.size());
        write_address_error_page(*connection);
        return body();
    }

    // What the text area holds.
    std::string text_area() const {
        std::string page = body();
        std::size_t start = page.find("name=\"message\">");
        std::size_t end = page.find("</textarea>");
        if (start == std::string::npos || end == std::string::npos) return "(no text area)";
        start += std::strlen("name=\"message\">");
        return page.substr(start, end - start);
    }

    UserRecord& user;
};

// Message 95 is for a form with no recipient at all, 96 for a bad address in either field. The
// head and foot are compared at the exact ends of the page, the fields between them by search.
TEST_F(AddressErrorPageTest, SaysWhatIsWrongAndKeepsWhatWasTyped) {
    struct Case {
        const char* to;
        const char* cc;
        int message;
    };
    const Case cases[] = {
        {"", "", 95},
        {"hanako@example.jp", "ji#ro@example.jp", 96},
        {"hanako@example", "", 96},
    };
    for (const Case& c : cases) {
        std::string page = answer(c.to, c.cc, "Hello");
        EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
        std::string head = "<html><head><title>" + text(98) + "</title></head><body><pre><center><font size=+1>" +
                           text(98) + "\r\n" + text(c.message) + "</font></center>\r\n\r\n<form name=\"mail\"";
        EXPECT_EQ(page.substr(0, head.size()), head) << c.to << " " << c.cc;
        EXPECT_NE(page.find("name=\"send_to\" value=\"" + std::string(c.to) + "\""), std::string::npos);
        EXPECT_NE(page.find("name=\"send_subject\" value=\"Plans\""), std::string::npos);
        std::string foot = "<hr><center><a href=\"/mail/index.html" + std::string(kSuffix) + "\">" + text(152) +
                           "</a></center></pre></body></html>";
        EXPECT_EQ(page.substr(page.size() - foot.size()), foot);
    }
}

// The posted text is cut at the signature and the signature is put back after one line break.
// "Hello", a break, "-- Taro" and a later line thus return as "Hello", the break and "-- Taro".
// With nothing before the signature the area starts with that break, which the browser swallows,
// so repeated failures add no lines.
TEST_F(AddressErrorPageTest, TheSignatureComesBackOnceHoweverOftenTheFormFails) {
    // The browser shows the text area's content without its first line
    // break, and posts back what the user sees.
    answer("", "", "-- Taro");
    EXPECT_EQ(text_area(), "\r\n-- Taro");
    answer("", "", "Hello\r\n\r\n-- Taro");
    EXPECT_EQ(text_area(), "Hello\r\n\r\n-- Taro");
    answer("", "", "Hello\r\n\r\n-- Taro");
    EXPECT_EQ(text_area(), "Hello\r\n\r\n-- Taro");
    answer("", "", "Hello\r\n-- Taro\r\nP.S. later");
    EXPECT_EQ(text_area(), "Hello\r\n-- Taro");  // what follows the signature goes with it
}

// The user still has a signature, but the setting turns its handling off. The text returns whole,
// including the line end that answer() appended.
TEST_F(AddressErrorPageTest, WithoutSignaturesNothingIsTakenOff) {
    settings().may_change_signature = false;
    answer("", "", "Hello\r\n-- Taro");
    EXPECT_EQ(text_area(), "Hello\r\n-- Taro\r\n");
}

// An unescaped "</textarea>" would close the area early and let the script after it run; the
// address field needs the same escaping inside its value.
TEST_F(AddressErrorPageTest, TypedMarkupStaysText) {
    answer("<b>x", "", "</textarea><script>alert(1)</script>");
    EXPECT_EQ(body().find("<script>alert"), std::string::npos);
    EXPECT_EQ(body().find("value=\"<b>x"), std::string::npos);
}

}  // namespace
}  // namespace qavo

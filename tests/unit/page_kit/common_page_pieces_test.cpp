/*
 * Checks small parts shared by pages: the name shown for the user, the blanks between links, and
 * the link bars. Tests set the connection's fields and the settings, call a writer and compare the
 * text gathered in the sink, which is cleared before another result is compared.
 */
#include "page_kit/common_page_pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

using PagePiecesTest = PageFixture;

// Without a user record the login name is shown. With one, its stored name is taken unless it is
// empty, which falls back to the login name.
TEST_F(PagePiecesTest, DisplayNamePrefersTheStoredName) {
    connection->login_name = "taro";
    EXPECT_EQ(display_name(*connection), "taro");
    UserRecord& user = add_user("taro", "p");
    connection->user = &user;
    EXPECT_EQ(display_name(*connection), "taro");  // empty stored name
    user.name = "山田太郎";
    EXPECT_EQ(display_name(*connection), "山田太郎");
}

TEST_F(PagePiecesTest, LinkSpacerByBrowser) {
    struct Case {
        std::uint16_t flags;
        const char* expected;
    };
    // Plain blanks go to a browser with no flags and to mozilla2 with version3. The msie flag
    // alone is enough for the entities, while mozilla2 gets them here together with version4.
    const Case cases[] = {
        {0, "    "},
        {browser_flag::mozilla2 | browser_flag::version3, "    "},
        {browser_flag::msie, "&nbsp;&nbsp;&nbsp;&nbsp;"},
        {browser_flag::mozilla2 | browser_flag::version4, "&nbsp;&nbsp;&nbsp;&nbsp;"},
    };
    for (const Case& c : cases) {
        char spacer[64];
        std::size_t n = link_spacer(c.flags, 4, spacer, sizeof spacer);
        EXPECT_EQ(std::string(spacer, n), c.expected) << c.flags;
    }
    // An entity is six characters. A second one would need twelve, more than the eight bytes hold,
    // so one whole entity and the terminator stay; half an entity would show up as text.
    char small[8];
    EXPECT_EQ(link_spacer(browser_flag::msie, 4, small, sizeof small), 6u);  // cut at capacity
    EXPECT_STREQ(small, "&nbsp;");
}

TEST_F(PagePiecesTest, MailListAndTopPageLinks) {
    connection->link_suffix = "?user=taro?check=9?lang=eng";
    connection->language = Language::english;
    write_mail_list_link(*connection);
    write_top_page_link(*connection);
    EXPECT_EQ(sink.text,
              "<a href=\"/mail/index.html?user=taro?check=9?lang=eng\">Go to the list of mail received</a>"
              "<center><hr><a href=\"/\">Go to top page</a></center>");
}

TEST_F(PagePiecesTest, WriteAndFinishBar) {
    struct Case {
        const char* suffix;
        Language language;
        bool close_browser;
        std::string expected;
    };
    const Case cases[] = {
        // Browser authentication on a Japanese connection: no finish link...
        {"", Language::japanese, false, "<hr><a href=\"/mail/write/index.html\">メールを書く</a>"},
        // ...unless finishing closes the browser.
        {"", Language::japanese, true,
         "<hr><a href=\"/mail/write/index.html\">メールを書く</a>    "
         "<a href=\"/mail/logout/index.html\">読み書き終了</a>"},
        // An English connection always has a suffix.
        {"?lang=eng", Language::english, false,
         "<hr><a href=\"/mail/write/index.html?lang=eng\">Write Mail</a>    "
         "<a href=\"/mail/logout/index.html?lang=eng\">Finish Reading/Writing</a>"},
    };
    // Suffix, language and close_browser are set anew for each case, so the order of the cases
    // does not matter. The finish link needs a suffix or close_browser.
    for (const Case& c : cases) {
        sink.clear();
        connection->link_suffix = c.suffix;
        connection->language = c.language;
        settings().close_browser = c.close_browser;
        write_write_and_finish_bar(*connection);
        EXPECT_EQ(sink.text, c.expected);
    }
}

TEST_F(PagePiecesTest, SettingsBarPointsAwayFromTheSentPages) {
    connection->link_suffix = "?lang=eng";
    connection->language = Language::english;
    connection->browser_flags = browser_flag::version4;
    const std::string start =
        "<hr><a href=\"/mail/setup/index.html?lang=eng\">Change Settings</a>&nbsp;&nbsp;&nbsp;&nbsp;"
        "<a href=\"/mail/book/index.html?lang=eng\">Address Book</a>&nbsp;&nbsp;&nbsp;&nbsp;";
    // The third link depends on the page: the received list points to the sent mail, a sent_mail
    // page points back to the received list. The links in start stay the same.
    connection->page_code = page_code::mail_list;
    write_settings_bar(*connection);
    EXPECT_EQ(sink.text, start + "<a href=\"/mail/sent/index.html?lang=eng\">Go to the list of mail sent</a>");
    sink.clear();
    connection->page_code = page_code::sent_mail;
    write_settings_bar(*connection);
    EXPECT_EQ(sink.text, start + "<a href=\"/mail/index.html?lang=eng\">Go to the list of mail received</a>");
}

}  // namespace
}  // namespace qavo

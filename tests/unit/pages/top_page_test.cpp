/*
 * Checks the login page by calling write_top_page directly on the fixture's connection and
 * comparing the body with strings put together from the constants below. Users, server settings,
 * connection language and browser flags decide which sections appear, so each test changes those
 * and expects the same frame around a different selection. Output piles up in the sink, so it is
 * cleared before each further page within a test.
 */
#include "pages/top_page.h"

#include <gtest/gtest.h>

#include <string>

#include "text/message_catalogue.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

using TopPageTest = PageFixture;

// The body tag has no attributes because no colours are configured by default; the last test
// covers the other case.
const std::string kPageStart =
    "<html><head><title>Qavo Version 1.52</title></head><body><center>"
    "<br><br><font size=7>Qavo</font><br><font size=3>solvane Web mail</font><br>"
    "Version 1.52<br><br><br>";
const std::string kPageEnd = "</center></body></html>";

// The page is compared byte for byte, so any change to spacing, line breaks or tag order in the
// page has to be repeated here.
const std::string kJapaneseForm =
    "<form method=\"post\" action=\"/mail/index.html\"><pre>"
    "ユーザー名        : <input type=text name=\"a\" size=20 maxlength=40>\r\n"
    "パスワード        : <input type=password name=\"b\" size=20 maxlength=40>\r\n\r\n"
    "<input type=\"submit\" value=\"メールの読み書き\">\r\n\r\n</pre></pre></form>";
const std::string kJapaneseRegistration =
    "<font size=+1><a href=\"/mail/new/index.html\">ユーザーの追加</a></font><br><br>";
const std::string kJapaneseNotes =
    "<font size=-2>メールの読み書きの後は必ず受信メール一覧の上下にある読み書き終了をクリックして"
    "ブラウザを終了させてください<br></font>";

// Differs from the Japanese form in more than wording: the action carries "?lang=eng", which keeps
// the following pages in English.
const std::string kEnglishForm =
    "<form method=\"post\" action=\"/mail/index.html?lang=eng\"><pre>"
    "User Name         : <input type=text name=\"a\" size=20 maxlength=40>\r\n"
    "Password          : <input type=password name=\"b\" size=20 maxlength=40>\r\n\r\n"
    "<input type=\"submit\" value=\"Read/Write Mail\">\r\n\r\n</pre></pre></form>";
const std::string kEnglishRegistration =
    "<font size=+1><a href=\"/mail/new/index.html?lang=eng\">Add Users</a></font><br><br>";
const std::string kEnglishNotes =
    "<font size=-2>Always click Finish Reading/Writing located upper/lower part of the list of received "
    "mail to finish the browser.<br></font>";

// The status line is expected as the first separate piece written, ahead of the headers.
TEST_F(TopPageTest, JapaneseLoginFormByteForByte) {
    add_user("taro", "secret");
    write_top_page(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_NE(headers().find("Content-type: text/html; charset=Shift_JIS\r\n"), std::string::npos);
    EXPECT_EQ(body(), kPageStart + kJapaneseForm + kJapaneseRegistration + kJapaneseNotes + kPageEnd);
}

// Setting 1 gives Japanese, 2 English and 3 both, Japanese first with two line breaks between. A
// connection that is already English gets the English sections alone, even under setting 3.
TEST_F(TopPageTest, SectionsFollowTheLanguageSetting) {
    add_user("taro", "secret");
    struct Case {
        int setting;
        Language connection_language;
        std::string sections;
    };
    const std::string japanese = kJapaneseForm + kJapaneseRegistration + kJapaneseNotes;
    const std::string english = kEnglishForm + kEnglishRegistration + kEnglishNotes;
    const Case cases[] = {
        {1, Language::japanese, japanese},
        {1, Language::english, english},  // "?lang=eng" shows English whatever the setting
        {2, Language::japanese, english},
        {2, Language::english, english},
        {3, Language::japanese, japanese + "<br><br>" + english},
        {3, Language::english, english},
    };
    for (const Case& c : cases) {
        sink.clear();
        settings().top_page_language = c.setting;
        connection->language = c.connection_language;
        write_top_page(*connection);
        EXPECT_EQ(body(), kPageStart + c.sections + kPageEnd)
            << "setting " << c.setting << " english " << (c.connection_language == Language::english);
    }
}

// Without users nobody could log in, so the form is dropped, but the registration link stays
// because it is the way to the first account. Turning registration off leaves only the notes.
TEST_F(TopPageTest, NoUserMeansNoFormButRegistrationStays) {
    write_top_page(*connection);
    EXPECT_EQ(body(), kPageStart + kJapaneseRegistration + kJapaneseNotes + kPageEnd);

    sink.clear();
    settings().browser_registration = false;
    write_top_page(*connection);
    EXPECT_EQ(body(), kPageStart + kJapaneseNotes + kPageEnd);
}

TEST_F(TopPageTest, FullUserTableHidesRegistration) {
    // Starts at 0 because this fixture begins without users, so the loop alone fills the table to
    // its limit.
    for (int i = 0; i < ServerSettings::max_users; ++i) add_user(("u" + std::to_string(i)).c_str(), "p");
    write_top_page(*connection);
    EXPECT_EQ(body(), kPageStart + kJapaneseForm + kJapaneseNotes + kPageEnd);
}

// With browser authentication the browser asks for name and password itself, so a plain link takes
// the place of the form. Setting 2 selects English, which also puts the language into the link.
TEST_F(TopPageTest, BrowserAuthenticationShowsEntryLinkAndNotes) {
    add_user("taro", "secret");
    settings().browser_auth = true;
    settings().browser_registration = false;
    settings().top_page_language = 2;
    const std::string link =
        "<font size=+1><a href=\"/mail/index.html?lang=eng\">Read/Write Mail</a></font><br><br>";
    const std::string close_note = "Be sure to close the browser after reading or writing mail.<br>";
    const std::string finish_note =
        "Clicking the Finish Reading/Writing located on the upper/lower part of the list of received "
        "messages closes the browser.<br>";
    const std::string msie_note = "Do not check 'Save This Password' of the authentication dialog.<br>";
    struct Case {
        bool close_browser;
        std::uint16_t browser;
        std::string notes;
    };
    // The four rows cover both conditions independently: the finish note depends on close_browser,
    // the password note on the browser flag, and the first note is there in each case.
    const Case cases[] = {
        {false, 0, close_note},
        {true, 0, close_note + finish_note},
        {true, browser_flag::msie, close_note + finish_note + msie_note},
        {false, browser_flag::msie, close_note + msie_note},
    };
    for (const Case& c : cases) {
        sink.clear();
        settings().close_browser = c.close_browser;
        connection->browser_flags = c.browser;
        write_top_page(*connection);
        EXPECT_EQ(body(), kPageStart + link + "<font size=-2>" + c.notes + "</font>" + kPageEnd);
    }
}

TEST_F(TopPageTest, FrameCarriesTheConfiguredColours) {
    settings().background_mode = 1;
    // The colour has to be printed with its leading zeros, as six hexadecimal digits: 0x00FF00
    // becomes #00FF00.
    settings().background_color = 0x00FF00;
    // Only the switch is set, not a colour, so the text attribute is expected with the default
    // value #000000.
    settings().text_color_set = true;
    write_top_page(*connection);
    EXPECT_TRUE(sent("</title></head><body bgcolor=#00FF00 text=#000000><center>"));
}

}  // namespace
}  // namespace qavo

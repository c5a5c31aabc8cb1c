/*
 * Checks the address book from its string helpers up to the served page. The first tests call the
 * helpers directly: a name is drawn from a sender's text, appended to the comma separated book,
 * and the book is split back into entries. The fixture then feeds raw HTTP requests for a logged
 * in user and steps the page until it finishes, after which a test looks at the bytes sent and at
 * the user's stored book. The User-Agent decides which form is written and which posted fields
 * count, so an update has to be posted with the agent whose form it imitates.
 */
#include "pages/address_book_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/message_catalogue.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "pages/address_book_entries.h"
#include "pages/address_book_script.h"
#include "server/request_dispatcher.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// The agents stand for the page's variants: this one gets the script form with a list sized by its
// entries, kOldBrowser the numbered plain form, and kMsie a multipart form with the user's own row
// count. Changing a string can move a test to another variant.
const char* const kScriptBrowser = "Mozilla/4.7 [ja] (Win98; I)";
const char* const kModernBrowser = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";
const char* const kOldBrowser = "Mozilla/2.02 (Win95; I)";
const char* const kMsie = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The name is what stands before "<", or without a "<" what stands in parentheses, where the
// closing one may be absent. Quotes are dropped, and so are commas, parentheses and "@": "x (a@b)"
// gives "ab". A bare address gives an empty name.
TEST(SenderName, TakenFromTheFromText) {
    struct Case {
        const char* from;
        const char* name;
    };
    const Case cases[] = {
        {"Taro Yamada <taro@example.jp>", "Taro Yamada "},  // the blank before "<" stays
        {"\"Taro Yamada\" <taro@example.jp>", "Taro Yamada"},
        {"\"\"Taro\" <taro@example.jp>", "Taro"},
        {"<taro@example.jp>", ""},
        {"taro@example.jp (Taro Yamada)", "Taro Yamada"},
        {"taro@example.jp (Taro", "Taro"},
        {"taro@example.jp", ""},
        {"山田 太郎 <taro@example.jp>", "山田 太郎 "},
        // Bytes that would break the book's entries are left out.
        {"\"Yamada, Taro\" <taro@example.jp>", "Yamada Taro"},
        {"\"Support (Tokyo)\" <s@example.jp>", "Support Tokyo"},
        {"x (a@b)", "ab"},
        {"\" \" <taro@example.jp>", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sender_name(c.from), c.name) << c.from;
    }
}

TEST(SenderAdd, AppendsUnlessTheAddressIsThere) {
    struct Case {
        const char* book;
        const char* from;
        const char* after;
        bool changed;
    };
    const Case cases[] = {
        {"", "Taro <taro@example.jp>", "Taro  <taro@example.jp>", true},
        {"", "taro@example.jp", "<taro@example.jp>", true},
        {"A <a@example.jp>", "taro@example.jp (Taro)", "A <a@example.jp>,Taro <taro@example.jp>", true},
        {"A <a@example.jp>", "Other name <a@example.jp>", "A <a@example.jp>", false},
        // Found anywhere, as a part of another address too.
        {"A <xa@example.jp>", "a@example.jp", "A <xa@example.jp>", false},
        // Case counts.
        {"A <A@example.jp>", "a@example.jp", "A <A@example.jp>,<a@example.jp>", true},
        {"A <a@example.jp>", "", "A <a@example.jp>", false},
    };
    for (const Case& c : cases) {
        // add_sender works on the book in place, so each case gets its own copy. The return value
        // tells whether the book has changed, and the text is compared as well to show that false
        // really leaves it alone.
        std::string book = c.book;
        EXPECT_EQ(add_sender(book, c.from), c.changed) << c.from;
        EXPECT_EQ(book, c.after) << c.from;
    }
}

// Empty pieces between or after commas yield no entry. In an entry, blanks and tabs around the
// name are trimmed, the address ends at the first blank or ">", and text without "<" counts wholly
// as the name.
TEST(AddressBookEntries, SplitAndParts) {
    EXPECT_EQ(address_book_entries("a <a@x>,,b <b@x>,"), (std::vector<std::string_view>{"a <a@x>", "b <b@x>"}));
    EXPECT_TRUE(address_book_entries("").empty());
    struct Case {
        const char* entry;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"Taro <taro@x.jp>", "Taro", "taro@x.jp"},
        {"  Taro \t<taro@x.jp>", "Taro", "taro@x.jp"},
        {"<taro@x.jp>", "", "taro@x.jp"},
        {" <taro@x.jp>", "", "taro@x.jp"},
        {"Taro <taro@x.jp more>", "Taro", "taro@x.jp"},
        {"no address", "no address", ""},
    };
    for (const Case& c : cases) {
        BookEntryParts parts = split_book_entry(c.entry);
        EXPECT_EQ(parts.name, c.name) << c.entry;
        EXPECT_EQ(parts.address, c.address) << c.entry;
    }
    EXPECT_EQ(without_trailing_line_breaks("a <a@x>\r\n\r\n"), "a <a@x>");
    EXPECT_TRUE(holds_entry("<a@x>"));
    // The placeholder line fills an empty list on the page and can come back in a post, so it must
    // not pass for an entry.
    EXPECT_FALSE(holds_entry(std::string(kEmptyBookPlaceholder)));
    EXPECT_FALSE(holds_entry(""));
}

// The last argument is the user's text row count, returned whenever the list is not sized by its
// entries. Where it is, the result is the number of entries but at least 10: three entries give
// 10, twelve give 12.
TEST(AddressBookEntries, ListRows) {
    const std::string three = "a <a@x>,b <b@x>,c <c@x>";
    std::string twelve = "e <e@x>";
    // Starts at 1 because the string already holds one entry; eleven more make twelve, which is
    // above the minimum of 10.
    for (int i = 1; i < 12; ++i) twelve += ",e <e@x>";
    EXPECT_EQ(book_list_rows(browser_flag::version3 | browser_flag::version4 | 1, three, 7), 10);
    EXPECT_EQ(book_list_rows(browser_flag::version3 | browser_flag::version4 | 1, twelve, 7), 12);
    EXPECT_EQ(book_list_rows(browser_flag::version3 | 1, "", 7), 7);  // no book: the text rows
    EXPECT_EQ(book_list_rows(0xE1, twelve, 7), 7);                    // version 5
    EXPECT_EQ(book_list_rows(0x63, twelve, 7), 7);                    // MSIE
}

// Serves whole requests as the user taro. The row count of 7 differs from the list minimum of 10,
// so a size in the page shows which rule produced it. The mail workers are shared state outside
// the fixture and are set back to their initial value for each test.
class AddressBookPageTest : public HttpFixture {
protected:
    AddressBookPageTest() : taro(add_user("taro", "pw", "Taro")) {
        taro.row_count = 7;
        mail_workers() = MailWorkers{};
    }

    std::string text(int index) const { return catalogue_text(index, Language::japanese); }

    // Puts the user and the login flag on the connection directly, so no login has to be posted
    // first. Both are set on every call, before the request is fed, which lets a test call
    // reset_connection() and serve again.
    void serve(const std::string& request) {
        connection->user = &taro;
        connection->login_flag = 1;
        feed(request);
        // The page is written in steps. The limit of ten keeps a page that never reaches the
        // finished state from hanging the test; the checks on its output then fail instead.
        for (int step = 0; step < 10 && get_request_state(*connection) != request_state::finished; ++step) {
            run_page_step(*connection);
        }
    }
    void get_page(const std::string& target, const char* agent) {
        serve("GET " + target + " HTTP/1.0\r\nUser-Agent: " + agent + "\r\n\r\n");
    }
    // The body goes out exactly as given, so a case has to write its own percent escapes where it
    // wants them. The length is counted in bytes, as the header requires.
    void post(const std::string& body, const char* agent) {
        serve("POST /mail/book/index.html HTTP/1.0\r\nUser-Agent: " + std::string(agent) +
              "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // A reference to the record that add_user returned, not a copy: what the page stores in the
    // user's book is visible here at once.
    UserRecord& taro;
};

// With no book the list holds only the placeholder and takes the user's 7 rows. The hidden base
// field stays empty, so the placeholder is not handed to the form as book content.
TEST_F(AddressBookPageTest, EmptyBookShowsThePlaceholder) {
    get_page("/mail/book/", kScriptBrowser);
    EXPECT_TRUE(sent("<html><head><title>Taro さんのアドレス帳</title></head><body><pre><center><font size=+1>"
                     "Taro さんのアドレス帳</font>\r\n\r\n<a href=\"/mail/index.html\">" + text(152) + "</a></pre><hr>"
                     "<form name=\"mail\" method=\"post\" action=\"/mail/book/index.html\" "
                     "onSubmit=\"iplus()\" onReset=\"ireset()\"><script language=\"JavaScript\">\r\n<!--\r\n"));
    EXPECT_TRUE(sent("// --></script>\r\n<pre><center><select name=\"list\" size=7><option>"
                     "----------------------------------------</select><br>"));
    EXPECT_TRUE(sent("<input type=hidden name=\"base\" value=\"\"><input type=hidden name=\"message\">"));
}

TEST_F(AddressBookPageTest, ScriptFormListsTheEntries) {
    // The line break at the end must reach neither the list nor the hidden base field, and the "&"
    // in the second address shows the escaping. Two entries are fewer than the minimum, hence the
    // list size of 10.
    taro.address_book = "Hanako <h@x.jp>,<j&k@x.jp>\r\n";
    get_page("/mail/book/index.html", kScriptBrowser);
    EXPECT_TRUE(sent("<pre><center><select name=\"list\" size=10><option>Hanako &lt;h@x.jp&gt;<option>&lt;j&amp;k@x.jp&gt;</select><br>"
                     "<input type=\"button\" value=\"" + text(139) + "\" onClick=\"iup()\">&nbsp;&nbsp;"
                     "<input type=\"button\" value=\"" + text(140) + "\" onClick=\"idown()\">&nbsp;&nbsp;"
                     "<input type=\"button\" value=\"" + text(141) + "\" onClick=\"isort(0)\">&nbsp;&nbsp;"
                     "<input type=\"button\" value=\"" + text(142) + "\" onClick=\"isort(1)\">&nbsp;&nbsp;"
                     "<input type=\"button\" value=\"" + text(126) + "\" onClick=\"idelete(-1)\"><br><br>"
                     "<pre>名前              : <input type=text name=\"book_name\" size=40 maxlength=40>\r\n"
                     "メールアドレス    : <input type=text name=\"book_mail_address\" size=40 maxlength=80>\r\n"
                     "<input type=\"button\" value=\"" + text(81) + "\" onClick=\"iadd(-1)\">  "
                     "<input name=\"bedit\" type=\"button\" value=\"" + text(143) + "\" onClick=\"iedit()\"></pre><hr>"
                     "<input type=hidden name=\"base\" value=\"Hanako &lt;h@x.jp&gt;,&lt;j&amp;k@x.jp&gt;\">"
                     "<input type=hidden name=\"message\"><input type=\"submit\" value=\"" + text(85) + "\">&nbsp;&nbsp;"
                     "<input type=\"reset\" value=\"" + text(54) + "\"><br><font size=2>" + text(147) +
                     "</font><hr></pre></form><pre><center><a href=\"/mail/index.html\">" + text(152) +
                     "</a></pre></center></body></html>"));
    EXPECT_FALSE(sent("<option>---"));
}

// The book has an entry, yet the list keeps the user's 7 rows instead of growing to 10, because
// this browser is left out of the sizing by entries.
TEST_F(AddressBookPageTest, MsieGetsMultipartAndTheTextRows) {
    taro.address_book = "Hanako <h@x.jp>";
    get_page("/mail/book/", kMsie);
    EXPECT_TRUE(sent("<form name=\"mail\" method=\"post\" enctype=\"multipart/form-data\" action=\"/mail/book/index.html\" onSubmit"));
    EXPECT_TRUE(sent("<select name=\"list\" size=7>"));
}

// Fields are numbered from 1, one pair for each entry with a delete box. After the last entry
// comes an empty pair for a new one, without a delete box: two entries lead to book_name3. The
// entry without a name still gets its name field, with an empty value.
TEST_F(AddressBookPageTest, PlainFormForOldBrowsers) {
    taro.address_book = "Hanako <h@x.jp>,<j@x.jp>";
    get_page("/mail/book/", kOldBrowser);
    EXPECT_FALSE(sent("<script"));
    EXPECT_TRUE(sent("<form name=\"mail\" method=\"post\" action=\"/mail/book/index.html\" ><pre><pre>"
                     "名前              : <input type=text name=\"book_name1\" value=\"Hanako\" size=40 maxlength=40>"
                     "  <input type=checkbox name=\"book_delete1\">" + text(126) + "\r\n"
                     "メールアドレス    : <input type=text name=\"book_mail_address1\" value=\"h@x.jp\" size=40 maxlength=80>\r\n\r\n"
                     "名前              : <input type=text name=\"book_name2\" value=\"\" size=40 maxlength=40>"
                     "  <input type=checkbox name=\"book_delete2\">" + text(126) + "\r\n"
                     "メールアドレス    : <input type=text name=\"book_mail_address2\" value=\"j@x.jp\" size=40 maxlength=80>\r\n\r\n"
                     "\r\n" + text(81) + "\r\n"
                     "名前              : <input type=text name=\"book_name3\" size=40 maxlength=40>\r\n"
                     "メールアドレス    : <input type=text name=\"book_mail_address3\" size=40 maxlength=80>\r\n</pre>"
                     "<input type=\"submit\" value=\"" + text(85) + "\">  <input type=\"reset\" value=\"" + text(54) +
                     "\"></pre></form>\r\n<font size=2>" + text(82) + "<br>" + text(83) + "<br>" + text(84) +
                     "<br></font><hr>"));
}

TEST_F(AddressBookPageTest, PlainFormUpdate) {
    struct Case {
        std::string body;
        std::string stored;  // "" : no address book
    };
    const Case cases[] = {
        {"book_name1=Taro&book_mail_address1=t@x.jp&book_name2=Hanako&book_mail_address2=h@x.jp",
         "Taro <t@x.jp>,Hanako <h@x.jp>"},
        // A ticked delete box and an emptied address drop their entries.
        {"book_name1=Taro&book_delete1=on&book_mail_address1=t@x.jp&book_name2=Hanako&book_mail_address2=h@x.jp&"
         "book_name3=Jiro&book_mail_address3=",
         "Hanako <h@x.jp>"},
        // The new entry without a name.
        {"book_name1=Taro&book_mail_address1=t@x.jp&book_name2=&book_mail_address2=n@x.jp",
         "Taro <t@x.jp>, <n@x.jp>"},
        // A name and an address of different entries do not pair up.
        {"book_name1=Taro&book_mail_address2=t@x.jp", ""},
        // Everything deleted: no address book.
        {"book_name1=Taro&book_delete1=on&book_mail_address1=t@x.jp", ""},
    };
    for (const Case& c : cases) {
        // A new connection and a known old book for each case keep a result from being carried
        // over from the case before.
        reset_connection();
        taro.address_book = "Old <old@x.jp>";
        post(c.body, kOldBrowser);
        EXPECT_EQ(taro.address_book, c.stored) << c.body;
        EXPECT_TRUE(sent("<title>Taro さんのアドレス帳</title>")) << c.body;
    }
}

// Message 119 is for a name holding a comma, an angle bracket, "@" or a parenthesis, also when it
// arrives percent encoded; 120 is for an address such as "t@x" whose domain has no dot. One bad
// entry stops the whole update, so the valid entries posted with it are not stored either.
TEST_F(AddressBookPageTest, PlainFormEntriesThatFailTheirCheck) {
    struct Case {
        std::string body;
        int message;
    };
    const Case cases[] = {
        {"book_name1=Yamada%2C Taro&book_mail_address1=t@x.jp", 119},
        {"book_name1=a%3Cb&book_mail_address1=t@x.jp", 119},
        {"book_name1=t@x&book_mail_address1=t@x.jp", 119},
        {"book_name1=(Taro)&book_mail_address1=t@x.jp", 119},
        {"book_name1=Taro&book_mail_address1=t@x", 120},
        // Only the last failure is told.
        {"book_name1=a,b&book_mail_address1=t@x.jp&book_name2=Hanako&book_mail_address2=h@x", 120},
        {"book_name1=Taro&book_mail_address1=t@x&book_name2=a>b&book_mail_address2=h@x.jp", 119},
    };
    for (const Case& c : cases) {
        reset_connection();
        taro.address_book = "Old <old@x.jp>";
        post(c.body, kOldBrowser);
        EXPECT_EQ(taro.address_book, "Old <old@x.jp>") << c.body;
        // The message is written escaped (text 119 names "<" and ">").
        std::string message = text(c.message);
        // The search goes on from the same position after a replacement. That ends, because
        // neither "&lt;" nor "&gt;" contains a bracket that could be found again.
        for (std::size_t at = 0; (at = message.find_first_of("<>", at)) != std::string::npos;) {
            message.replace(at, 1, message[at] == '<' ? "&lt;" : "&gt;");
        }
        EXPECT_TRUE(sent("<html><head><title>" + text(99) + "</title></head><body><center><font size=+1>" +
                         text(99) + "</font><br><br>" + message + "\r\n<hr></center><body><pre><center>"))
            << c.body;
        // Then the page with the stored book.
        EXPECT_TRUE(sent("name=\"book_mail_address1\" value=\"old@x.jp\"")) << c.body;
    }
}

TEST_F(AddressBookPageTest, ABookThatCannotBeStoredShowsTheErrorPageAndKeepsTheOldBook) {
    // A folder under the name of the new settings file blocks the write. It has to exist before
    // the requests, and ASSERT stops the test if it cannot be made, since the book would then be
    // stored normally.
    ASSERT_TRUE(make_folder("qavo.dat.new"));  // the settings file cannot be replaced
    // A posted book, and a sender added from the message view.
    for (bool posted : {true, false}) {
        reset_connection();
        taro.address_book = "Old <old@x.jp>";
        if (posted) {
            post("base=x&message=Taro <t@x.jp>", kModernBrowser);
        } else {
            get_page("/mail/book/index.html?back=0003?add=t@x.jp", kScriptBrowser);
        }
        EXPECT_EQ(taro.address_book, "Old <old@x.jp>") << posted;
        // The message is looked up in the connection's own language, not in the Japanese that
        // text() takes, as the two rounds use different browsers.
        EXPECT_TRUE(sent(std::string("<font size=+1>") + catalogue_text(116, connection->language) + "</font>"))
            << posted;
        // The refused address may not show up in the page either, or the user would take it for
        // stored.
        EXPECT_FALSE(sent("t@x.jp")) << posted;
    }
}

// Only the message field carries the new book; base is posted too, but its "x" never reaches the
// stored text. A post without a message field empties the book, as the last case shows.
TEST_F(AddressBookPageTest, ScriptFormUpdate) {
    struct Case {
        std::string body;
        const char* agent;
        std::string stored;
    };
    const std::string boundary = "----b";
    const Case cases[] = {
        {"base=x&message=Taro <t@x.jp>,Hanako <h@x.jp>", kModernBrowser, "Taro <t@x.jp>,Hanako <h@x.jp>"},
        {"list=&book_name=&book_mail_address=&base=&message=<t@x.jp>", kScriptBrowser, "<t@x.jp>"},
        // Only the placeholder left: no address book.
        {"message=----------------------------------------", kModernBrowser, ""},
        // The fields of the plain form count only on old browsers.
        {"book_name1=Taro&book_mail_address1=t@x.jp", kModernBrowser, ""},
    };
    for (const Case& c : cases) {
        reset_connection();
        taro.address_book = "Old <old@x.jp>";
        post(c.body, c.agent);
        EXPECT_EQ(taro.address_book, c.stored) << c.body;
    }
    // MSIE posts the form as multipart.
    reset_connection();
    // In the body each delimiter is the boundary with two more dashes in front, and the last one
    // has two behind it as well. The header carries the plain boundary.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"base\"\r\n\r\nx\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nA <a@x.jp>,B <b@x.jp>\r\n--" +
                       boundary + "--\r\n";
    serve("POST /mail/book/index.html HTTP/1.0\r\nUser-Agent: " + std::string(kMsie) +
          "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(taro.address_book, "A <a@x.jp>,B <b@x.jp>");
}

// The parameters are separated by a second "?" instead of "&". The add value is percent decoded
// and added to the book by this GET alone, and back names the message that the links at the top
// and bottom lead to.
TEST_F(AddressBookPageTest, SenderAddedFromTheMessageView) {
    taro.address_book = "Hanako <h@x.jp>";
    get_page("/mail/book/index.html?back=0003?add=Taro%20Yamada%20%3Ctaro@x.jp%3E", kScriptBrowser);
    EXPECT_EQ(taro.address_book, "Hanako <h@x.jp>,Taro Yamada  <taro@x.jp>");
    EXPECT_TRUE(sent("</font>\r\n\r\n<font size=2>Taro Yamada &lt;taro@x.jp&gt; をアドレス帳に追加しました。\r\n"
                     "(更新ボタンをクリックする必要はありません)</font>"
                     "<pre><a href=\"/mail/0003.html\">" + text(145) + "</a>    <a href=\"/mail/index.html\">" +
                     text(55) + "</a><hr></pre></pre><form"));
    // The list shows the stored entry with two blanks before the address, while the note above
    // repeats the sender as it was given, with one.
    EXPECT_TRUE(sent("<option>Hanako &lt;h@x.jp&gt;<option>Taro Yamada  &lt;taro@x.jp&gt;</select>"));
    EXPECT_TRUE(sent("<center><pre><a href=\"/mail/0003.html\">" + text(145) + "</a>    <a href=\"/mail/index.html\">" +
                     text(152) + "</a></pre></center></body></html>"));

    // The same sender again: the note all the same, the book unchanged.
    reset_connection();
    get_page("/mail/book/index.html?back=0004?add=taro@x.jp", kScriptBrowser);
    EXPECT_EQ(taro.address_book, "Hanako <h@x.jp>,Taro Yamada  <taro@x.jp>");
    EXPECT_TRUE(sent("<font size=2>taro@x.jp をアドレス帳に追加しました。"));
}

// A name taken from parentheses has no trailing blank, so the entry has a single one. The book is
// changed before the form is written: the new entry already fills pair 1, and pair 2 is the empty
// one, recognisable by its missing value attribute.
TEST_F(AddressBookPageTest, SenderAddedToAnEmptyBookInThePlainForm) {
    get_page("/mail/book/index.html?back=0001?add=jiro@x.jp%20(Jiro)", kOldBrowser);
    EXPECT_EQ(taro.address_book, "Jiro <jiro@x.jp>");
    EXPECT_TRUE(sent("name=\"book_name1\" value=\"Jiro\""));
    EXPECT_TRUE(sent("name=\"book_name2\" size=40"));
}

}  // namespace
}  // namespace qavo

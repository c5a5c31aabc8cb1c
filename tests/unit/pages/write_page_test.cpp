/*
 * Renders the form for composing a mail and checks both the HTML and the state left behind. The
 * fixture adds one user and sets up a logged-in connection by hand, so write_write_page() can be
 * called directly without a request. Its output gathers in the fixture's sink, from which the
 * tests take the body or look for fragments.
 */
#include "pages/write_page.h"

#include <gtest/gtest.h>

#include <string>

#include "http/connection.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

class WritePageTest : public PageFixture {
protected:
    WritePageTest() : user(add_user("taro", "secret", "Taro")) {
        configuration().shared_book.clear();
        set_new_user_options(user);
        user.signature = "Taro";
        connection->user = &user;
        connection->login_flag = 1;
        // The suffix goes unchanged behind every link and the form action, so both question marks
        // appear in the expected page.
        connection->link_suffix = "?user=taro?check=7";
        connection->browser_flags = browser_flag::mozilla2;
    }
    UserRecord& user;
};

TEST_F(WritePageTest, NewMailToTheLinkedAddress) {
    settings().background_mode = 1;
    // With background_mode 1 this number is printed as six hex digits: bgcolor=#FFFFEE.
    settings().background_color = 0xFFFFEE;
    connection->prefilled_recipient = "hanako@example.jp";
    write_write_page(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    const std::string list_link = "<a href=\"/mail/index.html?user=taro?check=7\">受信メール一覧</a>";
    const std::string suffix = "?user=taro?check=7";
    // The whole body is compared byte for byte, so each space and \r\n counts. The signature
    // "Taro" stands in the textarea after a line break.
    EXPECT_EQ(body(),
              "<html><head><title>メールの送信</title></head><body bgcolor=#FFFFEE><pre><center>"
              "<font size=+1>メールの送信</font>\r\n\r\n" +
                  list_link + "</center><hr>"
                  "<form name=\"mail\" method=\"post\" enctype=\"multipart/form-data\" "
                  "action=\"/mail/write/index.html" + suffix + "\">\r\n<pre>"
                  "宛先     : <input type=text name=\"send_to\" value=\"hanako@example.jp\" size=60 maxlength=300>\r\n"
                  "件名     : <input type=text name=\"send_subject\" value=\"\" size=60 maxlength=300>\r\n"
                  "本文     : <br><textarea rows=10 cols=80 name=\"message\">\r\nTaro</textarea>\r\n"
                  "添付ファイル名: <input type=\"file\" name=\"upload1\" size=40 maxlength=300>\r\n"
                  "<input type=\"hidden\" name=\"base\" value=\"\">\r\n"
                  "<input type=\"submit\" value=\"送信\">  <input type=\"reset\" value=\"やり直し\"></pre></form>"
                  "<hr><center><pre><a href=\"/mail/book/index.html" + suffix + "\">アドレス帳</a>    "
                  "<a href=\"/mail/sent/index.html" + suffix + "\">送信済メール一覧</a></pre>"
                  "<hr><center>" + list_link + "</center></pre></body></html>");
}

TEST_F(WritePageTest, NewMailIsNoAnswerToTheMessageShownLast) {
    // These values play the part of a message viewed earlier. write_write_page() must clear the
    // subject and the user's reply ids, and must not offer hanako as recipient.
    connection->subject = "Re: lunch";
    connection->from = "hanako@example.jp";
    connection->to = "taro@example.jp, jiro@example.jp";
    user.reply_message_id = "<1@example.jp>";
    user.reply_references = "<0@example.jp> <1@example.jp>";
    write_write_page(*connection);
    EXPECT_TRUE(connection->subject.empty());
    EXPECT_TRUE(user.reply_message_id.empty());
    EXPECT_TRUE(user.reply_references.empty());
    EXPECT_TRUE(sent("name=\"send_to\" value=\"\""));
    EXPECT_TRUE(sent("name=\"base\" value=\"\""));
    EXPECT_FALSE(sent("add_cc()\">"));
}

}  // namespace
}  // namespace qavo

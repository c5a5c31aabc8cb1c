/*
 * Checks the answers sent when something fails or the user logs out. Each writer puts its text
 * into the fixture's sink, where a test looks at the status line in the first piece, at the body,
 * or at the raw text. The state before the call matters: a response that has already begun is
 * continued without a second header, and a logout page in the work folder replaces the built-in
 * one.
 */
#include "page_kit/error_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "http/response_writer.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

using ErrorPagesTest = PageFixture;

const std::string kLogo =
    "<br><br><font size=7>Qavo</font><br><font size=3>solvane Web mail</font><br><br><br>";
const std::string kTopLinkJapanese = "<center><hr><a href=\"/\">トップページへ</a></center>";

TEST_F(ErrorPagesTest, NotFoundAnswer) {
    // With no browser flags the status is 404. The second half sets English and msie together and
    // gets 200 OK, though the body still tells that the page was not found.
    write_not_found_answer(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 404 File Not Found\r\n");
    EXPECT_EQ(body(), "<html><body><font size=+1>File Not Found</font><br><br>  指定の URL は存在しません。<br></body></html>");

    sink.clear();
    connection->language = Language::english;
    connection->browser_flags = browser_flag::msie;
    write_not_found_answer(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(body(), "<html><body><font size=+1>File Not Found</font><br><br>  Designated URL does not exist.<br></body></html>");
}

TEST_F(ErrorPagesTest, LoginErrorBody) {
    // The flag decides whether the page is finished: true adds the top page link and the closing
    // tags, false stops behind the message with body and html still open.
    write_login_error_body(*connection, true);
    EXPECT_EQ(sink.text,
              "<html><body><font size=+1>ID error</font><br><br>  "
              "入力されたユーザー名が存在しないか、パスワードが間違っています。<br>" +
                  kTopLinkJapanese + "</body></html>");

    sink.clear();
    connection->language = Language::english;
    write_login_error_body(*connection, false);
    EXPECT_EQ(sink.text,
              "<html><body><font size=+1>ID error</font><br><br>   Input user name does not exist or "
              "password is incorrect.<br>");
}

TEST_F(ErrorPagesTest, BuiltInLogoutPage) {
    ScopedWorkFolder folder;  // no html\logout.html there
    write_logout_page(*connection);
    EXPECT_EQ(body(),
              "<html><head><title>読み書き終了</title></head><body><center>" + kLogo +
                  "メールの読み書きを終了しました。<b>ブラウザを終了させて下さい。</b><br>"
                  "再度読み書きしたい時はトップページからもう一度やり直してください<br><br>" +
                  kTopLinkJapanese + "</center></body></html>");

    sink.clear();
    // close_browser adds the script that closes the window and drops both the advice to start
    // again and the link to the top page.
    settings().close_browser = true;
    connection->language = Language::english;
    write_logout_page(*connection);
    EXPECT_EQ(body(),
              "<html><head><title>Finish Reading/Writing</title></head><body><center>"
              "<script language=\"JavaScript\"> window.close() </script>" +
                  kLogo + "Mail reading/writing completed. <b>Close the browser.</b><br></center></body></html>");
}

TEST_F(ErrorPagesTest, FolderNamedLikeTheLogoutPageGivesTheBuiltInPage) {
    ScopedWorkFolder folder;
    // Putting a file below html/logout.html makes that path a folder. The path exists then but
    // cannot be read as a page, and the built-in page must still be sent.
    folder.put("html/logout.html/note.txt", "not the page");
    write_logout_page(*connection);
    // rfind with position 0 can match at the start of the text and nowhere else, so this compares
    // the beginning.
    EXPECT_EQ(body().rfind("<html><head><title>読み書き終了</title></head><body><center>", 0), 0u) << body();
    EXPECT_NE(body().find(kTopLinkJapanese), std::string::npos);
}

TEST_F(ErrorPagesTest, AdministratorsLogoutPageIsSentInsteadAndCut) {
    ScopedWorkFolder folder;
    folder.put("html/logout.html", "<html>bye 日本語</html>");
    write_logout_page(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(body(), "<html>bye 日本語</html>");

    sink.clear();
    // Of these 130000 bytes the first 127999 are sent; an administrator's page beyond that length
    // loses its end.
    std::string big(130000, 'b');
    folder.put("html/logout.html", big);
    write_logout_page(*connection);
    EXPECT_EQ(body(), std::string(127999, 'b'));
}

TEST_F(ErrorPagesTest, MailServerErrorPages) {
    connection->link_suffix = "?user=taro?check=42";
    // No browser flags are set, so plain blanks stand between the links. The suffix is repeated in
    // all five links.
    const std::string bars =
        "<center><hr><a href=\"/mail/write/index.html?user=taro?check=42\">メールを書く</a>    "
        "<a href=\"/mail/logout/index.html?user=taro?check=42\">読み書き終了</a>"
        "<hr><a href=\"/mail/setup/index.html?user=taro?check=42\">設定変更</a>    "
        "<a href=\"/mail/book/index.html?user=taro?check=42\">アドレス帳</a>    "
        "<a href=\"/mail/sent/index.html?user=taro?check=42\">送信済メール一覧</a>"
        "</center></body></html>";

    write_mail_server_error_page(*connection, MailServerFailure::name_unknown, "POP3");
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(body(),
              "<html><body><pre>\r\n<font size=+1><center>POP3 サーバーが見つかりませんでした。\r\n"
              "基本設定の POP3 サーバー名が正しいか確認してください。</center></font>\r\n" +
                  bars);

    sink.clear();
    write_mail_server_error_page(*connection, MailServerFailure::no_connection, "SMTP");
    EXPECT_EQ(body(),
              "<html><body><pre>\r\n<font size=+1><center>SMTP サーバーに接続できませんでした。\r\n"
              "SMTP サーバーがダウンしているか、応答していないようです。\r\n</center></font>\r\n" +
                  bars);
}

TEST_F(ErrorPagesTest, StalledExchangeContinuesTheWorkersPage) {
    connection->language = Language::english;
    connection->link_suffix = "?lang=eng";
    // The header marks the response as begun. Clearing the sink afterwards leaves just what the
    // error page adds, so a second status line would be found below.
    send_response_header(*connection, kStatusPage);  // the worker began its page
    // The worker stopped in the middle of a JIS X 0208 character of a mail:
    // that half is dropped rather than paired with the page's line end.
    connection->output.write("\x1B$B\x30", kWriteEscape, WriteContext{});
    sink.clear();
    write_mail_server_error_page(*connection, MailServerFailure::stalled, "POP3");
    EXPECT_EQ(sink.text.find("HTTP/"), std::string::npos);
    EXPECT_EQ(sink.text.rfind("\r\n<font size=+1><center>An error has occurred while connecting to the "
                              "POP3 server.</center></font>\r\n<center><hr>",
                              0),
              0u);
    EXPECT_TRUE(sent("<a href=\"/mail/logout/index.html?lang=eng\">Finish Reading/Writing</a>"));
    EXPECT_TRUE(sent("</center></body></html>"));
}

TEST_F(ErrorPagesTest, StalledExchangeBeforeTheWorkersPageBeginsTheResponse) {
    connection->language = Language::english;
    // Nothing has been sent yet, so the same failure now begins with the status line and the
    // opening tags. Afterwards response_begun must hold, or a later writer would take the response
    // for a new one.
    write_mail_server_error_page(*connection, MailServerFailure::stalled, "POP3");
    EXPECT_EQ(sink.text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(body().rfind("<html><body><pre>\r\n<font size=+1><center>An error has occurred while "
                           "connecting to the POP3 server.</center></font>\r\n<center><hr>",
                           0),
              0u);
    EXPECT_TRUE(sent("</center></body></html>"));
    EXPECT_TRUE(response_begun(*connection));
}

}  // namespace
}  // namespace qavo

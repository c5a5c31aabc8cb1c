/*
 * Drives the settings and registration pages end to end: a raw HTTP request is fed to the
 * connection, page steps run until the request state is finished or stops moving, and the
 * collected output is compared with literal markup and catalogue texts. The fixture keeps a
 * reference to one account, taro, so a test can read back from the record what a post stored or
 * left alone. Permissions, the worker table and the chosen poppassd outcome are shared state that
 * must be set before the request that depends on them. A test that serves several requests calls
 * reset_connection between them and then, for the settings page, log_in again.
 */
#include "pages/settings_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "common/local_seconds.h"
#include "text/message_catalogue.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "mail/busy_flag.h"
#include "mail/mail_list_cache.h"
#include "mail/poppassd_client.h"
#include "server/request_dispatcher.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// More than 63 bytes in one label: the resolver refuses it without asking.
const std::string kUnresolvable = std::string(64, 'x') + ".invalid";

// The worker hook receives nothing but the connection, so the chosen outcome travels through this
// global. Set it before the post that starts the worker.
std::int16_t g_fake_outcome = 0;

// Stands in for the poppassd exchange: ends at once with the outcome the
// test chose, as the real worker would leave it.
void fake_poppassd(Connection& connection) {
    // The page step picks its result page or error text from this code once the worker has ended.
    connection.progress_code = g_fake_outcome;
    // Only a refusal leaves a server reply, so the other failures are expected to show an empty
    // line in its place. The angle brackets are there to prove that the reply is escaped before it
    // reaches the page. The connection must already have a user, because the reply is kept in the
    // user record.
    if (g_fake_outcome == poppassd_progress::refused) {
        connection.user->poppassd_reply = "Old password is <incorrect>.";
    }
}

// Supplies one account whose values pass the form check, plus helpers that build requests and run
// them to the end. The worker table is reset both before and after each test, so a fake installed
// by one test cannot run in another.
class SettingsPageTest : public HttpFixture {
protected:
    // The reference from add_user is kept for the whole test, so what a post stores is visible
    // through taro without a new lookup. header_flag starts at 1 so that a post without that box
    // shows a real change to 0.
    SettingsPageTest() : taro(add_user("taro", "pw", "Taro")) {
        taro.mail_address = "taro@example.jp";
        taro.row_count = 10;
        taro.column_count = 80;
        taro.upload_no = 1;
        taro.header_flag = 1;
        mail_workers() = MailWorkers{};
        // A numeric loopback address needs no name lookup, so the poppassd tests get as far as the
        // worker. The test for an unknown server name overrides it.
        settings().pop3_server = "127.0.0.1";
    }
    ~SettingsPageTest() override {
        // Destroying a std::thread that is still joinable ends the program. The join also comes
        // before the worker table is reset, while the account the worker writes to is still in
        // use.
        if (connection->worker_thread.joinable()) connection->worker_thread.join();
        mail_workers() = MailWorkers{};
    }

    // The language is read at the time of the call. Where a request chooses its language through
    // the address, call this after serve, or the expected text comes from the wrong catalogue
    // column.
    std::string text(int index) const { return catalogue_text(index, connection->language); }
    std::int16_t state() const { return get_request_state(*connection); }

    // Sets the outcome of a login directly, with no password or check value involved. Without it a
    // request to the settings page has to identify itself through its address.
    void log_in() {
        connection->user = &taro;
        connection->login_flag = 1;
    }

    // A request as the reader takes it in, then page steps until the
    // response is finished (or nothing moves any more).
    void serve(const std::string& request) {
        feed(request);
        // While the worker runs, the page step waits; give it ten seconds.
        for (int step = 0; step < 10000 && state() != request_state::finished; ++step) {
            // A step that leaves the state unchanged means that the page is stuck or waiting for
            // something this thread will not provide, so the loop ends early and the test's own
            // expectations report it. Waiting for the worker is the one exception, because another
            // thread ends that wait.
            std::int16_t before = state();
            run_page_step(*connection);
            if (state() == before && before != request_state::waiting_for_poppassd) break;
            if (state() == request_state::waiting_for_poppassd) {
                // The pause makes the step limit a time limit: 10000 steps of at least 1 ms each
                // give the worker ten seconds. Without it the steps could run out before the
                // thread was scheduled.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    void get_page(const std::string& target) { serve("GET " + target + " HTTP/1.0\r\n\r\n"); }
    // The length is taken from the body in bytes, so multi-byte characters in a field are counted
    // correctly.
    void post(const std::string& target, const std::string& body) {
        serve("POST " + target + " HTTP/1.0\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // The fields of a change that passes the check, and `extra` behind them.
    void post_change(const std::string& extra) {
        // `extra` has to begin with "&". It may repeat a field given here, and the tests rely on
        // the last one counting: "&user_row_count=31" after user_row_count=10 is checked as 31. No
        // check boxes are among these fields, so flags not named in `extra` are posted as
        // unticked.
        post("/mail/setup/index.html",
             "user_name=Taro&user_mail_address=taro@example.jp&user_id=taro&user_row_count=10&"
             "user_column_count=80&user_upload_no=1" + extra);
    }

    // Sets the permissions together so that a test can start from one extreme and then change
    // single ones. A permission missing here would keep its default in the tests that expect
    // everything on or off.
    void every_permission(bool on) {
        ServerSettings& s = settings();
        s.may_change_name = s.may_change_mail_address = s.may_change_pop3_user = on;
        s.may_change_password = s.may_change_signature = s.may_change_quotation = on;
        s.may_change_column_count = s.may_change_row_count = s.may_change_upload_no = on;
        s.may_change_header_flag = s.may_change_delete_flag = s.may_change_jump_flag = on;
        s.may_change_cc_flag = s.may_change_bcc_flag = s.may_change_folding = on;
        s.may_change_save_text = s.may_change_delete_link = s.may_change_poppassd = on;
    }

    // The bytes between two markers of the output.
    std::string between(const std::string& from, const std::string& to) const {
        // The result includes `from` and excludes `to`. A missing start marker gives a text that
        // names it, which makes the failed comparison readable; a missing end marker gives
        // everything up to the end of the output.
        std::size_t start = sink.text.find(from);
        if (start == std::string::npos) return "(no " + from + ")";
        // The search starts behind `from`, so an end marker that also occurs inside the start
        // marker does not cut the result to nothing.
        std::size_t end = sink.text.find(to, start + from.size());
        return sink.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    // Refers to the record in the configuration, not to a copy.
    UserRecord& taro;
};

// Without permissions the name, address and POP3 user name are printed as plain text, each
// followed by a hidden field with the same value, so the post still carries them. The other rows
// are left out altogether, which is why the whole body is compared.
TEST_F(SettingsPageTest, FormWithEveryPermissionOff) {
    every_permission(false);
    log_in();
    get_page("/mail/setup/");
    EXPECT_EQ(state(), request_state::finished);
    const std::string expected =
        "<html><head><title>" + std::string("Taro さんの設定変更") + "</title></head><body><pre>"
        "<center><font size=+1>Taro さんの設定変更</font>\r\n\r\n"
        "<a href=\"/mail/index.html\">" + text(152) + "</a></center><hr>"
        "<form method=\"post\" action=\"/mail/setup/index.html\">\r\n<pre>"
        "名前                   : Taro<input type=hidden name=\"user_name\" value=\"Taro\">\r\n"
        "メールアドレス         : taro@example.jp<input type=hidden name=\"user_mail_address\" value=\"taro@example.jp\">\r\n"
        "POP3 ユーザー名        : taro<input type=hidden name=\"user_id\" value=\"taro\">\r\n"
        "<input type=\"submit\" value=\"設定\">  <input type=\"reset\" value=\"やり直し\"></pre></form>\r\n"
        "<hr><center><a href=\"/mail/index.html\">" + text(152) + "</a></center></pre></body></html>";
    EXPECT_EQ(body(), expected);
}

// Here the request identifies itself through "user=" and "check=" in the address instead of
// log_in, and the same suffix has to come back in the form's action. The English texts follow from
// "lang=eng".
TEST_F(SettingsPageTest, FormWithEveryPermissionOn) {
    every_permission(true);
    settings().fixed_poppassd = true;  // the box starts ticked
    // Ends in a space that has to survive, while the ">" is escaped: the field is expected to hold
    // "&gt; ".
    taro.quotation = "> ";
    taro.signature = "-- \r\nTaro <taro@example.jp>";
    taro.cc_flag = 1;
    taro.upload_no = 3;
    // Has to equal the "check=7" in the request's address, as log_in is not called here.
    taro.login_check_value = 7;
    taro.list_time = local_seconds_now();
    // With this User-Agent the form is expected to ask for multipart/form-data; the form requested
    // without the header has no enctype.
    serve("GET /mail/setup/index.html?user=taro?check=7?lang=eng HTTP/1.0\r\n"
          "User-Agent: Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)\r\n\r\n");
    const std::string lines[] = {
        "<form method=\"post\" enctype=\"multipart/form-data\" action=\"/mail/setup/index.html?user=taro?check=7?lang=eng\">\r\n<pre>",
        "Name                   : <input type=text name=\"user_name\" value=\"Taro\" size=40 maxlength=40>\r\n",
        "Mail Address           : <input type=text name=\"user_mail_address\" value=\"taro@example.jp\" size=40 maxlength=80>\r\n",
        "POP3 User Name         : <input type=text name=\"user_id\" value=\"taro\" size=40 maxlength=40>\r\n",
        "Old Password           : <input type=password name=\"user_pass0\" size=40 maxlength=40>\r\n",
        "New Password           : <input type=password name=\"user_pass1\" size=40 maxlength=40>\r\n",
        "New Password (Reentry) : <input type=password name=\"user_pass2\" size=40 maxlength=40>\r\n",
        text(33) + "\r\n",
        "<input type=checkbox name=\"user_poppassd\" CHECKED>" + text(104) + "\r\n",
        "Quotation Mark         : <input type=text name=\"user_quotation\" value=\"&gt; \" size=3 maxlength=4> " + text(34) + "\r\n",
        "Number of columns of the entry area.: <input type=text name=\"user_column_count\" value=\"80\" size=4 maxlength=3>\r\n",
        "Number of lines of the entry area.  : <input type=text name=\"user_row_count\" value=\"10\" size=3 maxlength=2>\r\n",
        "Number of the attached files.       : <select name=\"user_upload_no\"><option>1<option>2<option selected>3<option>4"
        "<option>5<option>6<option>7<option>8<option>9<option>10</select>\r\n",
        "<input type=checkbox name=\"user_header_flag\" CHECKED>Show the header of received mail.\r\n",
        "<input type=checkbox name=\"user_delete_flag\" >Mark mail already read in the list.\r\n",
        "<input type=checkbox name=\"user_jump_flag\" >When returning to the list, after reading  mail, jumps to the mail's position on the list.\r\n",
        "<input type=checkbox name=\"user_cc_flag\" CHECKED>" + text(47) + "\r\n",
        "<input type=checkbox name=\"user_bcc_flag\" >" + text(50) + "\r\n",
        "<input type=checkbox name=\"user_folding\" >" + text(148) + "\r\n",
        "<input type=checkbox name=\"user_save_text\" >" + text(155) + "\r\n",
        "<input type=checkbox name=\"user_delete_link\" >" + text(156) + "\r\n",
        "Signature : <br><textarea rows=10 cols=80 name=\"message\">-- \r\nTaro &lt;taro@example.jp&gt;</textarea>\r\n",
        "<input type=\"submit\" value=\"Settings \">  <input type=\"reset\" value=\"Redo\"></pre></form>\r\n",
    };
    // Each line is searched from the end of the one before, so the loop checks the order of the
    // rows as well as their presence. Markup between the listed lines is ignored.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::size_t found = sink.text.find(line, at);
        // Has to stop the test: adding a length to npos would wrap around and make the following
        // searches start at a meaningless place.
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
}

// An unescaped quotation mark in the name would end the value attribute early and turn the rest of
// the name into markup.
TEST_F(SettingsPageTest, ValuesAreEscapedInTheirAttributes) {
    taro.name = "A \"B\" & <C>";
    log_in();
    get_page("/mail/setup/");
    EXPECT_TRUE(sent("name=\"user_name\" value=\"A &quot;B&quot; &amp; &lt;C&gt;\" size=40"));
}

// A new account has no stored values, so the form shows 80 columns, 10 rows, one attachment and a
// ticked header box.
TEST_F(SettingsPageTest, RegistrationFormHasTheDefaultsAndNoSuffix) {
    connection->language = Language::english;
    // The suffix is set on purpose: the form's action is expected without it, and with an empty
    // suffix that would prove nothing.
    connection->link_suffix = "?lang=eng";
    get_page("/mail/new/index.html?lang=eng");
    EXPECT_TRUE(sent("<title>Add Users</title>"));
    EXPECT_TRUE(sent("<center><font size=+1>Add Users</font>\r\n</center><hr><form method=\"post\" action=\"/mail/new/index.html\">\r\n<pre>"));
    EXPECT_TRUE(sent("name=\"user_id\" value=\"\" size=40 maxlength=40>"));
    EXPECT_TRUE(sent("Password               : <input type=password name=\"user_pass1\" size=40 maxlength=40>\r\n"
                     "Password Reentry       : <input type=password name=\"user_pass2\" size=40 maxlength=40>\r\n"));
    // There is no old password to ask for, because the account does not exist yet.
    EXPECT_FALSE(sent("user_pass0"));
    EXPECT_TRUE(sent("value=\"80\" size=4"));
    EXPECT_TRUE(sent("value=\"10\" size=3"));
    EXPECT_TRUE(sent("<option selected>1<option>2"));
    EXPECT_TRUE(sent("name=\"user_header_flag\" CHECKED>"));
    EXPECT_TRUE(sent("name=\"user_cc_flag\" >"));
    EXPECT_TRUE(sent("<input type=\"submit\" value=\"Registration\">"));
    EXPECT_FALSE(sent(text(152)));  // no link to a mail list
}

// Both GET and POST are tried in each refused state, because a post can arrive without the form
// having been fetched first.
TEST_F(SettingsPageTest, RegistrationOnlyWhileAllowedAndThereIsRoom) {
    get_page("/mail/new/");
    EXPECT_TRUE(sent("action=\"/mail/new/index.html\""));

    reset_connection();
    settings().browser_registration = false;
    get_page("/mail/new/");
    EXPECT_TRUE(sent("File Not Found"));
    reset_connection();
    post("/mail/new/index.html", "user_id=x");
    EXPECT_TRUE(sent("File Not Found"));

    settings().browser_registration = true;
    // Starts at 1 because taro already takes one place: u1 to u9 bring the table to its limit of
    // ten.
    for (int i = 1; i < ServerSettings::max_users; ++i) add_user(("u" + std::to_string(i)).c_str(), "pw");
    reset_connection();
    get_page("/mail/new/");
    EXPECT_TRUE(sent("File Not Found"));
    reset_connection();
    post("/mail/new/index.html", "user_id=x");
    EXPECT_TRUE(sent("File Not Found"));
    // Still ten, so the refused post has not slipped a user in.
    EXPECT_EQ(user_count(configuration().users), 10u);
}

// The posted values are the same valid ones that succeed in the next test, apart from the optional
// fields. The failure therefore comes from storing, and neither the count nor a lookup by name may
// show a half-added user.
TEST_F(SettingsPageTest, ARegistrationThatCannotBeStoredAddsNoUser) {
    // If the folder could not be made, the settings would be stored normally and the expectations
    // below would fail for a misleading reason.
    ASSERT_TRUE(make_folder("qavo.dat.new"));  // the settings file cannot be replaced
    post("/mail/new/index.html",
         "user_name=Hanako&user_mail_address=hanako@example.jp&user_id=hanako&user_pass1=s3&user_pass2=s3&"
         "user_row_count=20&user_column_count=72&user_upload_no=4");
    EXPECT_EQ(user_count(configuration().users), 1u);
    EXPECT_EQ(find_user_by_pop3_user(configuration().users, "hanako"), nullptr);
    EXPECT_TRUE(sent("<font size=+1>" + text(100) + "</font>"));
    EXPECT_FALSE(sent("<title>" + text(102) + "</title>"));
}

TEST_F(SettingsPageTest, RegistrationAddsTheUser) {
    post("/mail/new/index.html",
         "user_name=Hanako&user_mail_address=hanako@example.jp&user_id=hanako&user_pass1=s3&user_pass2=s3&"
         "user_row_count=20&user_column_count=72&user_upload_no=4&user_cc_flag=on&user_quotation=|&"
         "message=Hanako\n");
    // Has to hold before records[1] is dereferenced. Taro is record 0, so the new user is expected
    // in the next place.
    ASSERT_EQ(user_count(configuration().users), 2u);
    const UserRecord& hanako = *configuration().users.records[1];
    EXPECT_EQ(hanako.position, 1);
    EXPECT_EQ(hanako.pop3_user.view(), "hanako");
    EXPECT_EQ(hanako.password.view(), "s3");
    EXPECT_EQ(hanako.name.view(), "Hanako");
    EXPECT_EQ(hanako.mail_address.view(), "hanako@example.jp");
    // The message was posted as "Hanako" with a line break at its end; the break is not part of
    // the stored signature.
    EXPECT_EQ(hanako.signature.view(), "Hanako");
    EXPECT_EQ(hanako.quotation.view(), "|");
    EXPECT_EQ(hanako.row_count, 20);
    EXPECT_EQ(hanako.column_count, 72);
    EXPECT_EQ(hanako.upload_no, 4);
    EXPECT_EQ(hanako.cc_flag, 1);
    EXPECT_EQ(hanako.header_flag, 0);  // unticked boxes clear their flags
    EXPECT_TRUE(sent("<title>" + text(102) + "</title>"));
    EXPECT_TRUE(sent("<center><hr><a href=\"/\">" + text(61) + "</a></center></body></html>"));

    // The same POP3 user name again is refused, nothing is added.
    reset_connection();
    // The two passwords agree and the numbers are in range, so the POP3 user name is the only
    // thing to complain about. The missing user_upload_no draws no message of its own.
    post("/mail/new/index.html",
         "user_name=H2&user_mail_address=h2@example.jp&user_id=hanako&user_pass1=a&user_pass2=a&"
         "user_row_count=10&user_column_count=80");
    EXPECT_TRUE(sent("<center><font size=+1>" + text(99) + "</font><br><br>\r\n" + text(63) + "<br><hr></center>"));
    EXPECT_TRUE(sent("name=\"user_name\" value=\"H2\""));  // the form comes back with the posted values
    EXPECT_EQ(user_count(configuration().users), 2u);
}

// Each of the eight flags is on in one post and off in the other: the first ticks delete, cc and
// folding, the second the remaining five. Together the two pages therefore show both states of
// every flag, though each state in one language only.
TEST_F(SettingsPageTest, ResultPageInBothLanguages) {
    every_permission(true);
    settings().may_change_poppassd = false;
    log_in();
    // The quotation mark is posted as a bare ">" and has to appear escaped on the result page.
    post_change("&user_quotation=>&user_delete_flag=on&user_cc_flag=on&user_folding=on&message=Sig\n");
    EXPECT_EQ(between("<center><font size=+1>", "</body>"),
              "<center><font size=+1>" + text(101) + "</font><br></center><hr><br><font size=+1>" + text(103) +
                  "</font><br><br>"
                  "名前                   : Taro<br>"
                  "メールアドレス         : taro@example.jp<br>"
                  "POP3 ユーザー名        : taro<br><br>"
                  "引用符                 : &gt;<br><br>"
                  "\r\n入力エリアの桁数       : 80<br>"
                  "入力エリアの行数       : 10<br>"
                  "添付ファイルの数       : 1<br>"
                  "<br>受信メールのヘッダを表示しない<br>"
                  "<br>"
                  "読んだメールは一覧表示でチェックする<br>"
                  "メールを読んだ後、一覧に戻るとそのメールの位置までジャンプしない<br>"
                  "CC 入力可能<br>"
                  "BCC 入力不可<br>"
                  "メール本文の折り返しを有効にする<br>"
                  "本文をファイルに保存のリンクを表示しない<br>"
                  "削除後一覧に戻るのリンクを表示しない<br>"
                  "<br>署名 : <br><pre>Sig</pre>"
                  "<hr><center><a href=\"/mail/index.html\">" + text(152) + "</a></center>");

    reset_connection();
    connection->language = Language::english;
    log_in();
    // Quotation and message are left out here, although the first post stored both. The page then
    // reports no quotation and an empty signature, so a missing text field clears the stored value
    // instead of keeping it.
    post_change("&user_header_flag=on&user_jump_flag=on&user_bcc_flag=on&user_save_text=on&user_delete_link=on");
    EXPECT_TRUE(sent("No quotation to be made<br>\r\nNumber of columns of the entry area.: 80<br>"));
    EXPECT_TRUE(sent("<br>Show the header of received mail.<br><br>No markings  mail already read in the list.<br>"
                     "When returning to the list, after reading  mail, jumps to the mail's position on the list.<br>"
                     "CC input impossible.<br>BCC input possible.<br>"
                     "Text Folding: OFF<br>Specify link of where to save text: ON<br>"
                     "Display Return to List After Deleting links: ON<br>"));
    EXPECT_TRUE(sent("<br>Signature : <br><pre></pre>"));
}

// The rows for quotation, entry area, flags and signature are expected only where the user may
// change them; the line breaks around the empty sections stay.
TEST_F(SettingsPageTest, ResultPageWithEveryPermissionOffShowsTheAccountOnly) {
    every_permission(false);
    log_in();
    post_change("");
    EXPECT_EQ(between("POP3 ユーザー名", "</body>"),
              "POP3 ユーザー名        : taro<br><br><br><hr><center><a href=\"/mail/index.html\">" + text(152) +
                  "</a></center>");
}

// Sends the same kind of change in the encoding that the form requests from this browser, and
// checks the stored record instead of the page.
TEST_F(SettingsPageTest, MsiePostsTheFormAsMultipart) {
    const std::string boundary = "----7d1";
    std::string body;
    // The CR LF after the value belongs to the next delimiter, not to the value. Each delimiter is
    // "--" followed by the boundary, so the lines in the body begin with six dashes while the
    // header names four.
    auto part = [&](const std::string& name, const std::string& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    part("user_name", "Taro M");
    part("user_mail_address", "taro@example.jp");
    part("user_id", "taro");
    part("user_row_count", "12");
    part("user_column_count", "76");
    part("user_upload_no", "2");
    part("user_bcc_flag", "on");
    part("message", "line 1\r\nline 2");
    // The closing delimiter carries two more dashes at its end; it marks the end of the last part.
    body += "--" + boundary + "--\r\n";
    log_in();
    serve("POST /mail/setup/index.html HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n"
          "Content-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(taro.name.view(), "Taro M");
    EXPECT_EQ(taro.row_count, 12);
    EXPECT_EQ(taro.column_count, 76);
    EXPECT_EQ(taro.upload_no, 2);
    EXPECT_EQ(taro.bcc_flag, 1);
    // The fixture set this flag to 1. No part names the box, so it counts as unticked.
    EXPECT_EQ(taro.header_flag, 0);
    // The line break inside the value is kept, while the one before the delimiter is not taken
    // into the signature.
    EXPECT_EQ(taro.signature.view(), "line 1\r\nline 2");
}

// Three empty password fields mean "keep the password" and are no error; the old password with two
// equal new ones replaces it.
TEST_F(SettingsPageTest, PasswordKeptOrReplaced) {
    log_in();
    post_change("&user_pass0=&user_pass1=&user_pass2=");
    EXPECT_EQ(taro.password.view(), "pw");
    EXPECT_TRUE(sent(text(101)));

    reset_connection();
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");
    EXPECT_EQ(taro.password.view(), "next");
    EXPECT_FALSE(sent(text(59)));  // with form login the browser need not be closed

    // Not where users may not change it.
    settings().may_change_password = false;
    reset_connection();
    log_in();
    // The old password given is the current one by now, so nothing but the missing permission can
    // stop the change.
    post_change("&user_pass0=next&user_pass1=third&user_pass2=third");
    EXPECT_EQ(taro.password.view(), "next");
}

// The post is valid and would succeed with a writable settings file. A failed store has to leave
// the record in memory as it was, or the running server and its file would disagree.
TEST_F(SettingsPageTest, AChangeThatCannotBeStoredShowsTheErrorPageAndKeepsTheOldSettings) {
    // The settings file cannot be replaced: its work file's name is taken by a folder.
    ASSERT_TRUE(make_folder("qavo.dat.new"));
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");
    EXPECT_EQ(taro.password.view(), "pw");
    EXPECT_EQ(taro.name.view(), "Taro");
    EXPECT_TRUE(sent("<font size=+1>" + text(116) + "</font>"));
    EXPECT_FALSE(sent(text(101)));
}

// The browser goes on sending the old password after the change, so the result page has to ask for
// it to be closed and offer the logout link. The form login case in PasswordKeptOrReplaced expects
// no such request.
TEST_F(SettingsPageTest, NewPasswordWithBrowserAuthenticationAsksToCloseTheBrowser) {
    settings().browser_auth = true;
    settings().close_browser = true;
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");
    EXPECT_TRUE(sent("<br><center><hr><font size=+1>" + text(59) + "</font></center>"
                     "<br><br><center><font size=+1><a href=\"/mail/logout/index.html\">" + text(60) +
                     "</a></font></center></body></html>"));
}

TEST_F(SettingsPageTest, FailedCheckStoresNothingAndShowsTheFormAgain) {
    log_in();
    // The post departs from a valid one in three places: 31 rows, an empty name and an old
    // password without a new one. The page is expected to list three messages, so the check goes
    // on after the first problem.
    post_change("&user_row_count=31&user_name=&user_pass0=pw");
    EXPECT_EQ(taro.name.view(), "Taro");
    EXPECT_EQ(taro.row_count, 10);
    EXPECT_TRUE(sent("<html><head><title>" + text(99) + "</title></head><body><pre><center><font size=+1>" + text(99) +
                     "</font><br><br>\r\n" + text(66) + "<br>" + text(69) + "<br>" +
                     "入力エリアの行数に設定できる値は 1～30 です<br><hr></center><center><font size=+1>"));
    // The rows come back as 10.
    EXPECT_TRUE(sent("name=\"user_row_count\" value=\"10\""));
    // The signature box is sized from the same row value, so it too falls back to 10 and not to
    // the refused 31.
    EXPECT_TRUE(sent("<textarea rows=10 cols=80 name=\"message\">"));
}

// The first post keeps the box ticked and the mark on entry 2 has to survive. The second leaves it
// out, so the flag goes from 1 to 0 and the marks of both entries are cleared, while the entries
// remain.
TEST_F(SettingsPageTest, ReadMarksGoWhenMarkingIsTurnedOff) {
    taro.delete_flag = 1;
    mark_list_entry_read(taro, 1, append_list_entry(taro, 1, 100)->number);
    append_list_entry(taro, 2, 200);
    mark_list_entry_read(taro, 1, 2);
    log_in();
    post_change("&user_delete_flag=on");
    EXPECT_EQ(entry_read_mark(*find_list_entry(taro, 2)), 1);
    reset_connection();
    log_in();
    post_change("");
    EXPECT_EQ(taro.delete_flag, 0);
    EXPECT_EQ(entry_read_mark(*find_list_entry(taro, 1)), 0);
    EXPECT_EQ(entry_read_mark(*find_list_entry(taro, 2)), 0);
    EXPECT_EQ(list_cache_count(taro), 2u);  // the list itself stays
}

// A new POP3 user name means another mailbox, so the cached list no longer applies. It must not be
// dropped while a mail list is being written from it, hence the page step waits for the busy flag.
TEST_F(SettingsPageTest, NewPop3UserNameDropsTheListCacheOnceNoSessionRuns) {
    settings().may_change_pop3_user = true;
    taro.login_check_value = 77;
    append_list_entry(taro, 1, 100);
    ASSERT_TRUE(claim_busy_flag(taro, nullptr, nullptr));  // a mail list is being written
    log_in();
    // The suffix carries the old name, so the link checked at the end shows whether it was
    // rebuilt.
    connection->link_suffix = "?user=taro?check=77";
    feed("POST /mail/setup/index.html HTTP/1.0\r\nContent-length: 97\r\n\r\n"
         "user_name=Taro&user_mail_address=taro@example.jp&user_id=taro2&user_row_count=10&user_column_count=80");
    // Two steps, to show that waiting repeats without side effects: the state, the record and the
    // empty output stay the same.
    run_page_step(*connection);
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::settings_posted);  // waits
    EXPECT_EQ(taro.pop3_user.view(), "taro");
    EXPECT_TRUE(sink.text.empty());

    release_busy_flag(taro);
    run_page_step(*connection);
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(taro.pop3_user.view(), "taro2");
    EXPECT_EQ(list_cache_count(taro), 0u);
    // The page step needs the flag for its own work and has to give it back, or later requests for
    // this user would wait.
    EXPECT_EQ(taro.busy_flag.load(), 0);
    // The result page's links log in under the new name.
    EXPECT_TRUE(sent("<a href=\"/mail/index.html?user=taro2?check=77\">"));
}

// The counterpart to the test above: the permission is on and user_id is posted, but with the name
// unchanged, so the cache is still valid.
TEST_F(SettingsPageTest, SameNameKeepsTheListCache) {
    settings().may_change_pop3_user = true;
    append_list_entry(taro, 1, 100);
    log_in();
    post_change("");
    EXPECT_EQ(list_cache_count(taro), 1u);
}

// --- the change passed on to the POP3 server ---------------------------------

TEST_F(SettingsPageTest, PoppassdDoneStoresAndSaysSo) {
    settings().fixed_poppassd = true;
    mail_workers().poppassd = fake_poppassd;
    g_fake_outcome = poppassd_progress::done;
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_EQ(taro.password.view(), "next");
    EXPECT_TRUE(sent("POP3 ユーザー名        : taro<br><br>" + text(105) + "<br><br>"));
}

std::string g_poppassd_user;

// Notes the user name handed to the exchange in form slot 0, then reports success so that the page
// goes on to store the change.
void recording_poppassd(Connection& connection) {
    g_poppassd_user = connection.form_slots[0];
    connection.progress_code = poppassd_progress::done;
}

TEST_F(SettingsPageTest, PoppassdChangesTheAccountsOwnPop3User) {
    settings().fixed_poppassd = true;
    mail_workers().poppassd = recording_poppassd;
    // A real second account, so that wrongly honouring the posted user_id would have somebody to
    // hit.
    add_user("jiro", "pw2");
    log_in();
    // A hidden field that names another account changes nothing of it.
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next&user_id=jiro");
    EXPECT_EQ(g_poppassd_user, "taro");
    EXPECT_EQ(taro.password.view(), "next");
    EXPECT_TRUE(sent("POP3 ユーザー名        : taro<br><br>"));

    // Where users may change it, the new name is the one the server gets.
    settings().may_change_pop3_user = true;
    reset_connection();
    log_in();
    // The old password is "next" because the first half of the test has already changed it.
    post_change("&user_pass0=next&user_pass1=third&user_pass2=third&user_id=taro3");
    EXPECT_EQ(g_poppassd_user, "taro3");
    EXPECT_EQ(taro.pop3_user.view(), "taro3");
}

// The fake refuses, which makes a call to it visible: if the password is stored, the exchange was
// not used, and if it stays the same, it was.
TEST_F(SettingsPageTest, PoppassdOnlyWhenItIsToBeUsed) {
    mail_workers().poppassd = fake_poppassd;
    g_fake_outcome = poppassd_progress::refused;
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");  // fixed value off
    EXPECT_EQ(taro.password.view(), "next");
    EXPECT_FALSE(sent(text(105)));

    // Where users may choose, the box decides.
    settings().may_change_poppassd = true;
    reset_connection();
    log_in();
    post_change("&user_pass0=next&user_pass1=third&user_pass2=third&user_poppassd=on");
    EXPECT_EQ(taro.password.view(), "next");
    EXPECT_TRUE(sent(text(122)));
}

// Whatever point the exchange fails at, the password and the other posted changes are dropped
// together, and the form comes back with the posted values.
TEST_F(SettingsPageTest, PoppassdFailuresStoreNothing) {
    struct Case {
        std::int16_t outcome;
        std::string cause;
    };
    // Refusal comes first on purpose to the later rows: all cases share taro's record, and the
    // last two expect an empty reply line, so the reply of an earlier post must not show up again.
    const Case cases[] = {
        {poppassd_progress::refused, text(115) + "\r\nOld password is &lt;incorrect&gt;.\r\n<hr></center>"},
        {poppassd_progress::no_connection, text(124) + "\r\n<hr></center>"},
        {poppassd_progress::greeting, text(115) + "\r\n\r\n<hr></center>"},
        {poppassd_progress::new_password_sent, text(115) + "\r\n\r\n<hr></center>"},
    };
    settings().fixed_poppassd = true;
    mail_workers().poppassd = fake_poppassd;
    for (const Case& c : cases) {
        g_fake_outcome = c.outcome;
        reset_connection();
        log_in();
        // The changed name is valid on its own, so finding it unstored shows that the failed
        // exchange holds back the whole post.
        post_change("&user_pass0=pw&user_pass1=next&user_pass2=next&user_name=Changed");
        EXPECT_EQ(state(), request_state::finished) << c.outcome;
        EXPECT_EQ(taro.password.view(), "pw") << c.outcome;
        EXPECT_EQ(taro.name.view(), "Taro") << c.outcome;
        EXPECT_EQ(between("HTTP", "\r\n"), "HTTP/1.0 200 OK") << c.outcome;
        // The end marker is the heading of the form, which still uses the stored name "Taro" while
        // the name field below it already shows "Changed".
        EXPECT_EQ(between("<html>", "<center><font size=+1>Taro"),
                  "<html><body><pre><center><font size=+1>" + text(99) + "</font>\r\n\r\n\r\n" + text(122) + "\r\n" +
                      c.cause)
            << c.outcome;
        EXPECT_TRUE(sent("name=\"user_name\" value=\"Changed\"")) << c.outcome;
    }
}

// The server name is looked up before the worker is started, so this failure is reported with its
// own text and the fake is not reached.
TEST_F(SettingsPageTest, PoppassdServerNameUnknown) {
    settings().fixed_poppassd = true;
    settings().pop3_server = kUnresolvable;
    mail_workers().poppassd = fake_poppassd;
    log_in();
    post_change("&user_pass0=pw&user_pass1=next&user_pass2=next");
    EXPECT_EQ(state(), request_state::finished);
    EXPECT_FALSE(connection->worker_thread.joinable());  // no worker ran
    EXPECT_TRUE(sent(text(122) + "\r\n" + text(123) + "\r\n<hr></center>"));
    EXPECT_EQ(taro.password.view(), "pw");
}

}  // namespace
}  // namespace qavo

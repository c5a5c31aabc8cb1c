#include "pages/sent_mail_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/local_seconds.h"
#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

constexpr const char* kSuffix = "?user=taro?check=7";

std::string text(int index) { return catalogue_text(index, Language::japanese); }

// An entry as the append writes it: header lines with CR LF, the rest LF.
std::string entry(const std::string& date, const std::string& subject, const std::string& to,
                  const std::string& body, const std::string& extra = "") {
    return "Date: " + date + "\r\nSubject: " + subject + "\r\nFrom: Taro <taro@qavo.test>\r\nTo: " + to + "\r\n" +
           extra + "\n" + body + ".\n";
}

class SentMailPagesTest : public PageFixture {
protected:
    SentMailPagesTest() : user(add_user("taro", "secret", "Taro")) {
        set_new_user_options(user);
        user.mail_address = "taro@qavo.test";
        settings().log_folder = "user";
        std::filesystem::create_directories(work.path() / "user");
        fresh_connection();
    }

    void fresh_connection() {
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        sink.clear();
        connection->user = &user;
        connection->login_flag = 1;
        connection->login_name = "taro";
        connection->link_suffix = kSuffix;
        connection->page_code = page_code::sent_mail;
    }

    void write_log(const std::string& text) { work.put("user/taro.txl", text); }
    std::string log() const {
        std::ifstream in(work.path() / "user" / "taro.txl", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool exists(const char* name) const { return std::filesystem::exists(work.path() / "user" / name); }

    static std::string bars() {
        return "<hr><a href=\"/mail/write/index.html" + std::string(kSuffix) + "\">" + text(28) +
               "</a>    <a href=\"/mail/logout/index.html" + kSuffix + "\">" + text(29) + "</a>";
    }
    static std::string settings_bar() {
        return "<hr><a href=\"/mail/setup/index.html" + std::string(kSuffix) + "\">" + text(32) +
               "</a>    <a href=\"/mail/book/index.html" + kSuffix + "\">" + text(2) +
               "</a>    <a href=\"/mail/index.html" + kSuffix + "\">" + text(152) + "</a>";
    }
    static std::string list_head() {
        const std::string title = "Taro さんの送信済メール一覧";
        return "<html><head><title>" + title + "</title></head><body><center><font size=+1>" + title + "</font>" +
               bars();
    }
    static std::string list_foot() {
        return "<pre>" + bars() + settings_bar() + "</pre></center></body></html>";
    }
    static std::string row(int number, const std::string& subject, const std::string& date, int size,
                           const std::string& to, bool files = false) {
        char head[256];
        std::snprintf(head, sizeof head,
                      "<font size=+1><input type=checkbox name=\"delete_%d\"><a href=\"/mail/sent/%04d.html%s\">%04d. ",
                      number, number, kSuffix, number);
        char size_text[16];
        std::snprintf(size_text, sizeof size_text, "(%6d)", size);
        return head + subject + "</a></font>\r\n  " + (files ? text(132) : std::string("      ")) + "  " + date +
               "  " + size_text + "  " + to + "\r\n\r\n";
    }
    std::string form_foot() const {
        return "<input type=\"hidden\" value=\"" + std::to_string(user.list_time.load()) +
               "\" name=\"list_time\"><input type=\"submit\" value=\"" + text(30) +
               "\">  <input type=\"reset\" value=\"" + text(31) + "\"></pre></form><center>";
    }
    static std::string form_head() {
        return "<hr></center><form method=\"post\" action=\"/mail/sent/index.html" + std::string(kSuffix) +
               "\"><pre>";
    }
    // An entry's size as the list shows it: its line lengths without the
    // line ends, and two for every line.
    static int shown_size(const std::string& entry) {
        int size = 0;
        for (char c : entry) {
            size += c == '\r' ? 0 : c == '\n' ? 2 : 1;
        }
        return size;
    }

    ScopedWorkFolder work;
    UserRecord& user;
};

TEST_F(SentMailPagesTest, ListWithoutALogSaysThereIsNoMail) {
    write_sent_mail_list(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(body(), list_head() + "<hr><center>\r\n<font size=+1>" + text(153) + "\r\n</font>\r\n" + list_foot());
}

TEST_F(SentMailPagesTest, AListWrittenInTheSameSecondAsTheLastGetsANewListTime) {
    write_log(entry("2024/05/06 07:08:09", "Lunch", "hanako@example.jp", "noon\n"));
    LocalSeconds later = local_seconds_now() + 100;
    user.list_time.store(later);
    write_sent_mail_list(*connection);
    EXPECT_EQ(user.list_time.load(), later + 1);
    EXPECT_NE(body().find("value=\"" + std::to_string(later + 1) + "\" name=\"list_time\""), std::string::npos);
}

TEST_F(SentMailPagesTest, ListShowsEveryEntryAndStampsTheListTime) {
    std::string first = entry("2024/05/06 07:08:09", "Lunch", "hanako@example.jp", "noon\n",
                              "X-Files: a.txt\nX-Files: b.jpg\n");
    std::string second = entry("2024/05/07 10:00:00", "", "jiro@example.jp", "x\n");
    std::string third = entry("2024/05/08 11:00:00", "a <b> & c", "Saburo <saburo@example.jp>", "y\n");
    write_log(first + second + third);
    LocalSeconds before = local_seconds_now();
    write_sent_mail_list(*connection);
    EXPECT_GE(user.list_time.load(), before);
    EXPECT_LE(user.list_time.load(), local_seconds_now());
    // The sizes count two bytes for every line end.
    EXPECT_EQ(body(), list_head() + form_head() +
                          row(1, "Lunch", "2024/05/06 07:08:09", shown_size(first), "hanako@example.jp", true) +
                          row(2, "", "2024/05/07 10:00:00", shown_size(second), "jiro@example.jp") +
                          row(3, "a &lt;b&gt; &amp; c", "2024/05/08 11:00:00", shown_size(third),
                              "Saburo &lt;saburo@example.jp&gt;") +
                          form_foot() + list_foot());
}

TEST_F(SentMailPagesTest, SubjectsStoredInJisFormAreShownInShiftJis) {
    write_log(entry("2024/05/06 07:08:09", "\x1b$BF|K\\\x1b(B", "hanako@example.jp", "x\n"));
    write_sent_mail_list(*connection);
    EXPECT_NE(body().find("0001. 日本</a>"), std::string::npos);
}

class SentMailViewTest : public SentMailPagesTest {
protected:
    SentMailViewTest() {
        write_log(entry("2024/05/06 07:08:09", "Lunch", "hanako@example.jp", "ok\n") +
                  entry("2024/05/07 10:00:00", "Re: <plans>", "Jiro <jiro@example.jp>",
                        "See http://example.jp/x\n..\n..not a dot\n\n\n",
                        "Cc: saburo@example.jp\r\nBcc: shiro@example.jp\r\nX-Files: a.txt\nX-Files: b.jpg\n"));
        user.signature = "-- Taro";
    }
    std::string view(int number) {
        connection->message_number = number;
        write_sent_mail_view(*connection);
        return body();
    }
    static std::string links(int number, const std::string& date) {
        return "<a href=\"/mail/sent/index.html" + std::string(kSuffix) + "\">" + text(151) +
               "</a>      <a href=\"/mail/sent/index.html?delete=" + std::to_string(number) + "." + date + kSuffix +
               "\">" + text(92) + "</a><hr>";
    }
};

TEST_F(SentMailViewTest, ShowsTheEntryAndOffersItForSendingAgain) {
    user.reply_message_id = "<last@example.jp>";
    user.reply_references = "<first@example.jp> <last@example.jp>";
    std::string page = view(2);
    EXPECT_TRUE(user.reply_message_id.empty());  // sent again, it answers nothing
    EXPECT_TRUE(user.reply_references.empty());
    std::string date = "2024%2F05%2F07%2010%3A00%3A00";
    std::string head = "<html><head><title>2. Re: &lt;plans&gt;\r\n\r\n</title></head><body><pre><center>" +
                       links(2, date) + "</center><font size=+1>" + text(17) + ": Re: &lt;plans&gt;\r\n</font>" +
                       text(21) + ": 2024/05/07 10:00:00\r\n" + text(15) + ": Taro &lt;taro@qavo.test&gt;\r\n" +
                       text(16) + ": Jiro &lt;jiro@example.jp&gt;\r\nCc: saburo@example.jp\r\nBcc: shiro@example.jp<hr>" +
                       "See <a href=\"http://example.jp/x\">http://example.jp/x</a>\r\n.\r\n..not a dot<hr>" +
                       text(19) + ": a.txt\r\n" + text(19) + ": b.jpg\r\n<hr><form name=\"mail\"";
    EXPECT_EQ(page.substr(0, head.size()), head);
    std::string foot = "</pre></form><pre><center><hr>" + links(2, date) + "</pre></center></body></html>";
    ASSERT_GE(page.size(), foot.size());
    EXPECT_EQ(page.substr(page.size() - foot.size()), foot);
    // The form holds the logged mail; no links follow it.
    EXPECT_NE(page.find("name=\"send_to\" value=\"Jiro &lt;jiro@example.jp&gt;\""), std::string::npos);
    EXPECT_NE(page.find("name=\"send_subject\" value=\"Re: &lt;plans&gt;\""), std::string::npos);
    EXPECT_NE(page.find("name=\"message\">See http://example.jp/x\r\n.\r\n..not a dot\r\n-- Taro</textarea>"),
              std::string::npos);
    EXPECT_EQ(page.find("/mail/book/index.html"), std::string::npos);
    EXPECT_EQ(connection->bcc.view(), "shiro@example.jp");
}

TEST_F(SentMailViewTest, WithoutDeleteLinksOnlyTheListLink) {
    settings().fixed_delete_link = false;
    std::string page = view(1);
    std::string list_link = "<a href=\"/mail/sent/index.html" + std::string(kSuffix) + "\">" + text(151) + "</a><hr>";
    EXPECT_EQ(page.rfind("<html><head><title>1. Lunch\r\n\r\n</title></head><body><pre><center>" + list_link +
                             "</center>", 0),
              0u);
    EXPECT_EQ(page.find("?delete="), std::string::npos);
    settings().may_change_delete_link = true;  // the user's own choice counts now
    user.delete_link = 1;
    fresh_connection();
    EXPECT_NE(view(1).find("?delete=1.2024%2F05%2F06%2007%3A08%3A09"), std::string::npos);
}

TEST_F(SentMailViewTest, AnEntryThatIsNotThereShowsEmptyValues) {
    std::string page = view(5);
    EXPECT_EQ(page.rfind("<html><head><title>5. \r\n\r\n</title></head>", 0), 0u);
    EXPECT_NE(page.find("name=\"message\">\r\n-- Taro</textarea>"), std::string::npos);
}

TEST_F(SentMailViewTest, WithoutALogNothingIsWritten) {
    std::filesystem::remove(work.path() / "user" / "taro.txl");
    view(1);
    EXPECT_TRUE(sink.text.empty());
}

class SentMailDeletionTest : public SentMailPagesTest {
protected:
    SentMailDeletionTest() {
        write_log(entry("2024/05/01 01:00:00", "one", "a@example.jp", "1\n") +
                  entry("2024/05/02 02:00:00", "two", "b@example.jp", "2\n") +
                  entry("2024/05/03 03:00:00", "three", "c@example.jp", "3\n") +
                  entry("2024/05/04 04:00:00", "four", "d@example.jp", "4\n"));
    }
    // The subjects the list page written after the deletion shows.
    std::string shown() const {
        std::string subjects;
        for (const char* s : {"one", "two", "three", "four"}) {
            if (sink.text.find(std::string(". ") + s + "</a>") != std::string::npos) {
                subjects += std::string(s) + " ";
            }
        }
        return subjects;
    }
};

TEST_F(SentMailDeletionTest, TickedEntriesGo) {
    connection->delete_list = "1,3,";
    delete_sent_mail_then_list(*connection);
    EXPECT_EQ(shown(), "two four ");
    EXPECT_NE(sink.text.find("0002. four</a>"), std::string::npos);  // numbered anew
    EXPECT_TRUE(exists("taro.txb"));
}

TEST_F(SentMailDeletionTest, TheDeleteLinkTakesItsEntryWhileTheDateStillMatches) {
    connection->message_number = -2;
    connection->sent_delete_id = "2024/05/02 02:00:00";
    delete_sent_mail_then_list(*connection);
    EXPECT_EQ(shown(), "one three four ");

    // The same link again: entry 2 is another mail now.
    fresh_connection();
    connection->message_number = -2;
    connection->sent_delete_id = "2024/05/02 02:00:00";
    delete_sent_mail_then_list(*connection);
    EXPECT_EQ(shown(), "one three four ");

    fresh_connection();
    connection->message_number = -2;
    connection->sent_delete_id.clear();
    delete_sent_mail_then_list(*connection);
    EXPECT_EQ(shown(), "one three four ");
}

TEST_F(SentMailDeletionTest, DeletingEveryEntryLeavesNoLog) {
    connection->delete_list = "1,2,3,4,";
    delete_sent_mail_then_list(*connection);
    EXPECT_FALSE(exists("taro.txl"));
    EXPECT_TRUE(exists("taro.txb"));
    EXPECT_NE(body().find(text(153)), std::string::npos);
}

}  // namespace
}  // namespace qavo

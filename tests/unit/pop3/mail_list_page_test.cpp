// The mail list page and the rules of its list cache, over whole POP3
// sessions: which messages get a TOP on a later visit, what the rows show,
// how they are numbered.
#include "pop3/mail_list_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/local_seconds.h"
#include "config/user_record.h"
#include "mail/mail_list_cache.h"
#include "pop3/pop3_worker.h"
#include "unit/support/long_header_lines.h"
#include "unit/support/pop3_fixture.h"

namespace qavo {
namespace {

using Commands = std::vector<std::string>;

// Runs whole sessions for one user against one fake server, which starts out holding message 1,
// "first". The user's list cache survives from one list() to the next, so a test makes a first
// visit, changes the mailbox or the cache, and looks at what the second visit sends and shows.
class MailListTest : public Pop3Fixture {
protected:
    void add_mails(int from_id, int to_id) {
        for (int id = from_id; id <= to_id; ++id) {
            server.add_simple(id, "mail " + std::to_string(id));
        }
    }
    // The TOP commands of the last sessions.
    Commands tops() {
        // Covers everything since the last forget_commands(), so a test that wants one visit alone
        // has to call that first.
        Commands found;
        for (const std::string& c : server.commands()) {
            if (c.rfind("TOP ", 0) == 0) found.push_back(c);
        }
        return found;
    }
    std::vector<int> cached_numbers() {
        std::vector<int> numbers;
        // Walks the linked entries in list order. The cache must exist, so a list has to be made
        // before this is called.
        for (const MailListEntry* e = user.list_cache->first; e != nullptr; e = e->next) numbers.push_back(e->number);
        return numbers;
    }
};

TEST_F(MailListTest, FirstVisitFetchesEveryHeader) {
    add_mails(2, 3);
    std::string page = list();
    // TOP n 0 asks for the header and no body lines. CAPA comes before LIST because the listing is
    // made from nothing.
    EXPECT_EQ(server.commands(),
              (Commands{"USER taro", "PASS secret", "STAT", "CAPA", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 2, "mail 2") +
                        simple_row(3, 3, "mail 3") + list_foot() + page_end());
    EXPECT_EQ(cached_numbers(), (std::vector<int>{1, 2, 3}));
}

TEST_F(MailListTest, SecondVisitWithoutNewMailSendsNoTop) {
    add_mails(2, 3);
    std::string first = list();
    // The mark is set straight in the cache entry, so the row of message 2 can only show it if the
    // second page is built from that entry.
    find_list_entry(user, 2)->read_mark = 1;  // the message view marked it read
    server.forget_commands();
    std::string second = list();
    // STAT and LIST are still sent to compare the mailbox with the cache; with nothing to fetch,
    // CAPA is left out as well.
    EXPECT_EQ(server.commands(), (Commands{"USER taro", "PASS secret", "STAT", "LIST", "QUIT"}));
    EXPECT_EQ(second, list_head() + simple_row(1, 1, "first") + simple_row(2, 2, "mail 2", true) +
                          simple_row(3, 3, "mail 3") + list_foot() + page_end());
}

TEST_F(MailListTest, OneNewMessageAtTheEndGetsTheOnlyTop) {
    add_mails(2, 3);
    list();
    add_mails(4, 4);
    server.forget_commands();
    std::string page = list();
    EXPECT_EQ(tops(), (Commands{"TOP 4 0"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 2, "mail 2") +
                        simple_row(3, 3, "mail 3") + simple_row(4, 4, "mail 4") + list_foot() + page_end());
}

TEST_F(MailListTest, AChangedSizeRebuildsTheListing) {
    add_mails(2, 4);
    list();
    // The vector counts from 0, so this replaces message 3. Its new size in the listing is what
    // gives the change away.
    server.messages[2] = "Subject: changed\r\nFrom: x@example.test\r\n\r\nlonger text\r\n";
    add_mails(5, 5);
    server.forget_commands();
    std::string page = list();
    // The first entry is fetched again, then the changed and the new ones.
    EXPECT_EQ(tops(), (Commands{"TOP 1 0", "TOP 3 0", "TOP 5 0"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 2, "mail 2") +
                        row(3, "changed", "2000/00/00 00:00:00", static_cast<int>(message_size(3)), "x@example.test") +
                        simple_row(4, 4, "mail 4") + simple_row(5, 5, "mail 5") + list_foot() + page_end());
}

TEST_F(MailListTest, FewerMessagesThanCachedFetchesEverything) {
    add_mails(2, 4);
    list();
    // Messages 1, 3 and 4 remain and are now numbered 1, 2 and 3. With three messages against four
    // cached entries, none of the entries is reused.
    server.messages.erase(server.messages.begin() + 1);  // another client took message 2
    server.forget_commands();
    std::string page = list();
    EXPECT_EQ(tops(), (Commands{"TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    // The first argument of simple_row is the number in the list, the second the id the message
    // was made with: mail 3 now stands at number 2.
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 3, "mail 3") +
                        simple_row(3, 4, "mail 4") + list_foot() + page_end());
    EXPECT_EQ(list_cache_count(user), 3u);
}

TEST_F(MailListTest, DeletingTwoOfFiveNumbersTheRestAgain) {
    add_mails(2, 5);
    list();
    server.forget_commands();
    std::string page = run(request_state::delete_then_list, 0, "2,3,");
    // The deletions and the new list share one session. The entries of messages 1, 4 and 5 are
    // still cached, so no TOP follows the LIST.
    EXPECT_EQ(server.commands(),
              (Commands{"USER taro", "PASS secret", "CAPA", "DELE 2", "DELE 3", "STAT", "LIST", "QUIT"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + simple_row(2, 4, "mail 4") +
                        simple_row(3, 5, "mail 5") + list_foot() + page_end());
    // The entries left over were 1, 4 and 5. They are renumbered without gaps, as the server will
    // number those messages in the next session.
    EXPECT_EQ(cached_numbers(), (std::vector<int>{1, 2, 3}));
    // The next visit finds the same messages under those numbers.
    server.forget_commands();
    std::string again = list();
    EXPECT_TRUE(tops().empty());
    EXPECT_EQ(again, list_head() + simple_row(1, 1, "first") + simple_row(2, 4, "mail 4") +
                         simple_row(3, 5, "mail 5") + list_foot() + page_end());
}

TEST_F(MailListTest, AReadMarkGoesWithItsMessage) {
    add_mails(2, 3);
    list();
    find_list_entry(user, 2)->read_mark = 1;
    find_list_entry(user, 3)->read_mark = 1;
    // Another message takes the place of message 2.
    server.messages[1] = "Subject: other\r\nFrom: o@example.test\r\nMessage-Id: <o@example.test>\r\n\r\nx\r\n";
    // Both messages 2 and 3 carry a read mark by now, so the page below shows which of the two
    // marks survives the replacement.
    server.forget_commands();
    std::string page = list();
    EXPECT_EQ(tops(), (Commands{"TOP 1 0", "TOP 2 0"}));
    // Row 2 appears without a mark, because the mark belonged to the message that went away.
    // Message 3 was not fetched again and keeps its own.
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") +
                        row(2, "other", "2000/00/00 00:00:00", static_cast<int>(message_size(2)), "o@example.test") +
                        simple_row(3, 3, "mail 3", true) + list_foot() + page_end());
    EXPECT_EQ(find_list_entry(user, 2)->message_id.view(), "<o@example.test>");
}

TEST_F(MailListTest, AMessageWithoutDateAndFromIsFetchedOnEveryVisit) {
    server.messages.clear();
    server.add_simple(1, "dated");
    // This header has neither Date nor From. Its entry is not taken as complete, so a TOP goes out
    // again although number and size are unchanged.
    server.add_message("Subject: no sender");
    server.add_simple(3, "also dated");
    std::string page = list();
    std::string no_sender_row = row(2, "no sender", "2000/00/00 00:00:00", static_cast<int>(message_size(2)), "");
    server.forget_commands();
    std::string again = list();
    EXPECT_EQ(tops(), (Commands{"TOP 2 0"}));
    EXPECT_EQ(again, list_head() + simple_row(1, 1, "dated") + no_sender_row + simple_row(3, 3, "also dated") +
                         list_foot() + page_end());
}

TEST_F(MailListTest, RowsShowTheSubjectEscapedAndTheAttachmentMark) {
    server.messages.clear();
    server.add_message("Subject: a <b> & c\r\nFrom: \"Sato\" <sato@example.test>\r\n"
                       "Date: 5 Mar 02 10:20:30 GMT\r\nContent-Type: multipart/mixed; boundary=\"x\"");
    server.add_message("Subject: html\r\nFrom: h@example.test\r\nContent-Type: text/html");
    server.add_message("Subject: alt\r\nFrom: a@example.test\r\nContent-Type: multipart/alternative; boundary=y");
    server.add_message("Subject: pdf\r\nFrom: p@example.test\r\nContent-Type: application/pdf");
    std::string page = list();
    // The first date moves from 10:20:30 GMT to 19:20:30, nine hours on, and its year 02 becomes
    // 2002. Messages without a Date show zeros for month, day and time. The last argument of row
    // is the attachment mark: multipart/mixed and application/pdf get it, while text/html and
    // multipart/alternative do not.
    EXPECT_EQ(page, list_head() +
                        row(1, "a &lt;b&gt; &amp; c", "2002/03/05 19:20:30", static_cast<int>(message_size(1)),
                            "\"Sato\" &lt;sato@example.test&gt;", false, true) +
                        row(2, "html", "2000/00/00 00:00:00", static_cast<int>(message_size(2)), "h@example.test") +
                        row(3, "alt", "2000/00/00 00:00:00", static_cast<int>(message_size(3)), "a@example.test") +
                        row(4, "pdf", "2000/00/00 00:00:00", static_cast<int>(message_size(4)), "p@example.test",
                            false, true) +
                        list_foot() + page_end());
    EXPECT_EQ(find_list_entry(user, 1)->mime_kind, 4);
    EXPECT_EQ(find_list_entry(user, 3)->mime_kind, 5);
}

TEST_F(MailListTest, JapaneseSubjectsAndOpenStretches) {
    server.messages.clear();
    server.add_message("Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\nFrom: a@example.test");
    // A Subject whose two-byte stretch is never closed, ending half-way
    // through a character: the page's own HTML after it stays HTML.
    server.add_message("Subject: =?ISO-2022-JP?B?GyRCJUYl?=\r\nFrom: b@example.test");
    std::string page = list();
    // The half character at the end of the second subject is dropped and only the whole one before
    // it is shown. Comparing the entire page proves that the markup after it is intact.
    EXPECT_EQ(page, list_head() +
                        row(1, "テスト", "2000/00/00 00:00:00", static_cast<int>(message_size(1)), "a@example.test") +
                        row(2, "テ", "2000/00/00 00:00:00", static_cast<int>(message_size(2)), "b@example.test") +
                        list_foot() + page_end());
}

TEST_F(MailListTest, TheFieldsAreFoundWhateverTheSizeOfOtherHeaderLines) {
    server.messages.clear();
    // Both lines exceed the 4095 bytes of one received piece: the first takes three pieces and the
    // second two. The Subject and From behind them must still be recognized.
    server.add_message("X-Long: " + std::string(9000, 'z') + "\r\nReferences: " + std::string(5000, 'r') +
                       "\r\nSubject: after long lines\r\nFrom: l@example.test");
    std::string page = list();
    EXPECT_NE(page.find("0001. after long lines</a>"), std::string::npos);
    EXPECT_NE(page.find("  l@example.test\r\n\r\n"), std::string::npos);
}

// Header lines longer than the received line come in pieces; a piece that
// continues a line is part of its field, whatever it reads like.
TEST_F(MailListTest, RowsOfMessagesWithHeaderLinesOfTenThousandBytes) {
    server.messages.clear();
    int ids = 0;
    const std::string references = long_references_line(ids);
    std::vector<LongSubject> subjects = long_subjects();
    for (const LongSubject& c : subjects) {
        server.add_message(c.line + "\r\n" + references + "\r\nFrom: l@example.test");
    }
    // The pieces after 4095 bytes: the end of a reply, a status line, a
    // stuffed line and a field.
    const std::string fill = "X-Long: " + std::string(4095 - 8, 'z');
    server.add_message("Subject: real\r\n" + fill + ".\r\n" + fill + "+OK\r\n" + fill + ".x\r\n" + fill +
                       "Subject: forged\r\nFrom: f@example.test");
    // A plain message behind the difficult one shows that the reply to TOP 5 was read to its real
    // end; otherwise this row would be wrong or absent.
    server.add_simple(6, "after");
    std::string page = list();
    std::string rows;
    int position = 0;
    for (const LongSubject& c : subjects) {
        ++position;
        rows += row(position, c.subject, "2000/00/00 00:00:00", static_cast<int>(message_size(position)),
                    "l@example.test");
    }
    // The fixed numbers 5 and 6 rely on long_subjects() giving four messages. The row must show
    // "real", not the "forged" text from inside a long line.
    rows += row(5, "real", "2000/00/00 00:00:00", static_cast<int>(message_size(5)), "f@example.test");
    rows += simple_row(6, 6, "after");
    EXPECT_EQ(page, list_head() + rows + list_foot() + page_end());
}

TEST_F(MailListTest, TheRestOfALongListingLineIsNoListingLine) {
    // Message 1 is listed on a line whose piece after 4095 bytes reads
    // like a listing line of a message 2.
    std::string line = "1 " + std::to_string(message_size(1)) + " ";
    // The padding brings the line to 4095 bytes, so "2 99" starts a piece of its own. Taken as a
    // listing line, it would add a second message of 99 bytes.
    line += std::string(4095 - line.size(), 'x') + "2 99";
    // The refusal table is used here to supply a complete positive reply, status line and closing
    // dot included, in place of the server's own listing.
    server.refusals["LIST"] = "+OK\r\n" + line + "\r\n.";
    std::string page = list();
    EXPECT_EQ(tops(), (Commands{"TOP 1 0"}));
    EXPECT_EQ(page, list_head() + simple_row(1, 1, "first") + list_foot() + page_end());
}

// A blank that follows a blank, as the escaping mode writes it on such
// browsers.
std::string with_blank_runs(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The look back is at the input, not at the output, so each blank after the first is
        // replaced: three blanks become one blank and two "&nbsp;".
        out += text[i] == ' ' && i > 0 && text[i - 1] == ' ' ? std::string("&nbsp;") : std::string(1, text[i]);
    }
    return out;
}

TEST_F(MailListTest, BlankRunsOnNewerBrowsersWithFolding) {
    settings().may_change_folding = true;
    user.folding = 1;
    // The session is run by hand rather than through list(), because the browser flags have to be
    // set between creating the connection and running it.
    new_connection(request_state::mail_list);
    connection->browser_flags = browser_flag::mozilla2 | browser_flag::version4;
    run_pop3_session(*connection);
    std::string plain = simple_row(1, 1, "first");
    // The 13 is the length of the searched text, 11 characters of tags and the line end. Only the
    // detail after it is expected with replaced blanks.
    std::size_t detail = plain.find("</a></font>\r\n") + 13;
    EXPECT_NE(body().find(plain.substr(0, detail) + with_blank_runs(plain.substr(detail))), std::string::npos);
    // The navigation bars use "&nbsp;" on such browsers.
    EXPECT_NE(body().find("</a>&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"/mail/logout/"), std::string::npos);
}

TEST_F(MailListTest, TheListTimeIsStampedWhenTheListIsWritten) {
    // A stored time of 1 lies far in the past, so any stamp taken from the clock is larger.
    user.list_time.store(1);
    list();
    EXPECT_GT(user.list_time.load(), 1);
    EXPECT_NE(body().find("value=\"" + std::to_string(user.list_time.load()) + "\" name=\"list_time\""),
              std::string::npos);
}

TEST_F(MailListTest, AListWrittenInTheSameSecondAsTheLastGetsANewListTime) {
    // A time 100 seconds ahead cannot be overtaken by the clock during the test. The new stamp
    // must then be the old one plus one, so that two lists never share a time.
    LocalSeconds later = local_seconds_now() + 100;
    user.list_time.store(later);
    list();
    EXPECT_EQ(user.list_time.load(), later + 1);
    EXPECT_NE(body().find("value=\"" + std::to_string(later + 1) + "\" name=\"list_time\""), std::string::npos);
}

}  // namespace
}  // namespace qavo

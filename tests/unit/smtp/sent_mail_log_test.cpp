/*
 * Checks the log of sent mails by writing it to a scratch folder and comparing the bytes on disk.
 * The SentLog fixture builds a mail, appends it and rewrites the log, lending one shared buffer to
 * both operations; FourEntries starts from a log that already holds four entries. Appending comes
 * first and trimming second, so a new mail can push out an old one, and a rewrite keeps the
 * previous log as a backup. The last tests drive FileLineReader directly, because line ends, long
 * lines and unfinished tails decide where an entry stops.
 */
#include "smtp/sent_mail_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_line_reader.h"
#include "platform/files.h"
#include "mime/outgoing_mail.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

// Year and month are fixed, so at(6, 7, 8, 9) appears in a log as 2024/05/06 07:08:09.
CalendarTime at(int day, int hour, int minute, int second) {
    CalendarTime t;
    t.year = 2024;
    t.month = 5;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// A missing file gives the marker "<missing>" instead of an empty string, so a comparison can tell
// a removed log from an empty one.
std::string file_text(const std::string& system_path) {
    std::string bytes;
    if (!read_whole_file(system_path, bytes)) {
        return "<missing>";
    }
    return bytes;
}

// Returns a value, so it can only use a non-fatal check. If stat fails, the zeroed struct makes
// the result 0, which also fails the caller's comparison with 0600.
unsigned file_mode(const std::string& system_path) {
    struct stat status {};
    EXPECT_EQ(::stat(to_os_path(system_path).c_str(), &status), 0) << system_path;
    return status.st_mode & 0777;
}

// The Subject values of the entries, in file order.
std::vector<std::string> subjects(const std::string& log) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Tracks which half of an entry the scan is in. A text line that begins with "Subject: " must
    // not count as another mail: the blank line ends the header and a lone "." opens the next one.
    bool in_header = true;
    // Only lines closed by a line feed are looked at, so a tail that was cut off in mid-line adds
    // nothing.
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = log.substr(start, end - start);
        // Freshly appended header lines end in CR LF, rewritten ones in LF alone. Dropping the CR
        // lets the same expected subjects serve both.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (in_header && line.starts_with("Subject: ")) result.push_back(line.substr(9));
        if (in_header && line.empty()) in_header = false;
        if (!in_header && line == ".") in_header = true;
    }
    return result;
}

class SentLog : public ::testing::Test {
protected:
    SentLog() {
        // Putting a file into "user" makes that folder exist before the first append writes its
        // log there.
        work.put("user/.keep", "");
        EXPECT_TRUE(sent_log_paths("user", "taro", paths));
    }

    // Sends a mail to the log the way the sender does after the server took it.
    SentLogDate append(const std::string& subject, const std::string& text, int limit_kbytes = 30000,
                       CalendarTime when = at(6, 7, 8, 9), std::span<const MailAttachment> files = {},
                       std::string_view cc = "", std::string_view bcc = "") {
        // The mail refers to its text by pointer and length, so this writable copy has to live
        // until append_sent_mail has returned.
        std::string buffer_text = text;
        OutgoingMail mail;
        mail.subject = subject;
        mail.sender_name = "Taro";
        mail.sender_address = "taro@example.jp";
        mail.to = "hanako@example.jp";
        mail.cc = cc;
        mail.bcc = bcc;
        mail.text = buffer_text.data();
        mail.text_length = buffer_text.size();
        mail.attachments = files;
        mail.moment.local = when;
        MailHeaderLines lines = build_header_lines(mail);
        // The buffer is lent for the rewrite that runs when the log is over limit_kbytes. The
        // returned date is the one written into the entry.
        return append_sent_mail(paths, sent_log_entry(mail, lines), limit_kbytes, buffer.get(),
                                kSentLogBufferBytes);
    }
    // The size can be lowered to force many small reads, while the memory behind it stays
    // kSentLogBufferBytes long.
    bool rewrite(const SentLogRemoval& removal, std::size_t buffer_size = kSentLogBufferBytes) {
        return rewrite_sent_log(paths, removal, buffer.get(), buffer_size);
    }
    std::string log() const { return file_text(paths.log); }

    ScopedWorkFolder work;
    SentLogPaths paths;
    // Both append() and rewrite() use this memory, so a test that runs them on two threads must
    // give one side its own buffer.
    std::unique_ptr<char[]> buffer{new char[kSentLogBufferBytes]};
};

TEST(SentLogPaths, FolderAndLoginName) {
    SentLogPaths paths;
    ASSERT_TRUE(sent_log_paths("C:\\qavo\\user", "taro", paths));
    EXPECT_EQ(paths.log, "C:\\qavo\\user\\taro.txl");
    EXPECT_EQ(paths.work, "C:\\qavo\\user\\taro.txw");
    EXPECT_EQ(paths.backup, "C:\\qavo\\user\\taro.txb");
    // With an empty folder the name stands alone, without a leading separator.
    ASSERT_TRUE(sent_log_paths("", "taro", paths));
    EXPECT_EQ(paths.log, "taro.txl");
    // A login name becomes a file name, so an empty name, a dot name or one holding "/" or ":" is
    // turned down. The paths must then stay as they were.
    for (const char* login : {"", ".", "..", "a/b", "a:b"}) {
        SentLogPaths untouched;
        EXPECT_FALSE(sent_log_paths("user", login, untouched)) << login;
        EXPECT_TRUE(untouched.log.empty());
    }
}

TEST(SentLogDate, Format) {
    CalendarTime t = at(6, 7, 8, 9);
    EXPECT_EQ(sent_log_date(t).view(), "2024/05/06 07:08:09");
    t.year = 2099;
    t.month = 12;
    t.day = 31;
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    EXPECT_EQ(sent_log_date(t).view(), "2099/12/31 23:59:59");
}

TEST_F(SentLog, EntryWithCcTwoFilesAndADotLine) {
    // The first value is the stored file, the second the name shown to people. Only the second
    // reaches the log, and the stored files need not exist for it.
    MailAttachment files[] = {{"temp\\taro\\taro.0", "a.txt"}, {"temp\\taro\\taro.1", "報告.pdf"}};
    SentLogDate date = append("Plan", "Hello\r\n.\r\nend\r\n", 30000, at(6, 7, 8, 9), files, "jiro@example.jp");
    EXPECT_EQ(date.view(), "2024/05/06 07:08:09");
    // Line ends are mixed in an appended entry: the mail's header lines keep CR LF, while the
    // X-Files lines, the blank line and the text end in LF. The text line "." is stored as ".."
    // because a lone "." closes the entry.
    EXPECT_EQ(log(),
              "Date: 2024/05/06 07:08:09\r\n"
              "Subject: Plan\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "Cc: jiro@example.jp\r\n"
              "X-Files: a.txt\n"
              "X-Files: 報告.pdf\n"
              "\n"
              "Hello\n"
              "..\n"
              "end\n"
              ".\n");
    // Only the owner may read or write the log, since it holds whole mails.
    EXPECT_EQ(file_mode(paths.log), 0600u);
}

TEST_F(SentLog, BccLineAndNoCc) {
    append("S", "x\r\n", 30000, at(6, 7, 8, 9), {}, "", "boss@example.jp");
    // An empty Cc leaves no line behind, and the Bcc recipients are recorded here although other
    // recipients are not told of them.
    EXPECT_EQ(log(),
              "Date: 2024/05/06 07:08:09\r\n"
              "Subject: S\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "Bcc: boss@example.jp\r\n"
              "\n"
              "x\n"
              ".\n");
}

TEST_F(SentLog, TextLines) {
    struct Case {
        std::string text;
        std::string stored;
    };
    // The characters take two bytes each here: 1 + 2048 * 2 = 4097. A cut at 4096 would split the
    // last one, so the first piece stops at 1 + 2047 * 2 = 4095 and the whole character moves to
    // the next line.
    std::string kanji_line = "a";
    for (int i = 0; i < 2048; ++i) kanji_line += "漢";  // 4097 bytes
    // Only a line that is exactly one dot gets a second dot; ".." and ". " are stored unchanged. A
    // line over 4096 bytes is broken up, so 5000 becomes 4096 + 904.
    const Case cases[] = {
        {"", ""},
        {"a\r\nb", "a\nb\n"},            // a last line without a line end is kept
        {"a\r\n\r\nb\r\n", "a\n\nb\n"},   // empty lines inside the text stay
        {"a\rb\r\n", "ab\n"},             // carriage returns are dropped
        {"..\r\n", "..\n"},
        {". \r\n", ". \n"},
        {std::string(5000, 'x') + "\r\n", std::string(4096, 'x') + "\n" + std::string(904, 'x') + "\n"},
        // A piece never ends inside a character.
        {kanji_line + "\r\n", kanji_line.substr(0, 4095) + "\n" + "漢\n"},
    };
    for (const Case& c : cases) {
        // Without this the log would gather the entries of earlier cases, and the search below
        // would find the first case's text again.
        remove_file(paths.log);
        append("S", c.text);
        std::string stored = log();
        // The last header line ends in CR LF and the blank line is a bare LF, so the first "\n\n"
        // marks the start of the text.
        std::size_t body = stored.find("\n\n") + 2;
        EXPECT_EQ(stored.substr(body), c.stored + ".\n") << c.text.substr(0, 20);
    }
}

TEST_F(SentLog, LineBreaksInValuesCannotBreakTheFormat) {
    // Written as is, this subject would close its entry early and start a false one. Each line
    // feed becomes a blank, which keeps the value on one line.
    append("Hi\n.\nDate: 2000/01/01 00:00:00", "text\r\n");
    append("Second", "text\r\n");
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Hi . Date: 2000/01/01 00:00:00", "Second"}));
}

// Starts with four mails dated on days 1 to 4, so that number and date both identify an entry.
// Each text has a "." line, which a rewrite must neither take for the end of the entry nor double
// again.
class FourEntries : public SentLog {
protected:
    FourEntries() {
        for (int i = 1; i <= 4; ++i) {
            append("Mail " + std::to_string(i), "Text " + std::to_string(i) + "\r\n.\r\n", 30000, at(i, 10, 0, 0));
        }
        before = log();
    }
    std::string before;
};

TEST_F(FourEntries, DeletingOneAndThreeKeepsTwoAndFour) {
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("1,3,")));
    // A rewrite ends every line in LF, so the CR of the header lines is gone. The stored ".." is
    // copied as it stands.
    EXPECT_EQ(log(),
              "Date: 2024/05/02 10:00:00\n"
              "Subject: Mail 2\n"
              "From: Taro <taro@example.jp>\n"
              "To: hanako@example.jp\n"
              "\n"
              "Text 2\n"
              "..\n"
              ".\n"
              "Date: 2024/05/04 10:00:00\n"
              "Subject: Mail 4\n"
              "From: Taro <taro@example.jp>\n"
              "To: hanako@example.jp\n"
              "\n"
              "Text 4\n"
              "..\n"
              ".\n");
    // The backup is the complete log from before the rewrite, CR LF included, and the work file no
    // longer exists once the log is replaced.
    EXPECT_EQ(file_text(paths.backup), before);
    EXPECT_FALSE(file_exists(paths.work));
    EXPECT_EQ(file_mode(paths.log), 0600u);

    // Numbered 1 and 2 now.
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("2,")));
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 2"}));
}

TEST_F(FourEntries, DeleteLists) {
    struct Case {
        const char* list;
        std::vector<std::string> kept;
    };
    // The list is walked alongside the entries. With "3,1," entry 1 passes while 3 is awaited,
    // entry 3 is removed, and the 1 that follows can no longer match. Numbers beyond the last
    // entry remove nothing, and the rewrite still succeeds.
    const Case cases[] = {
        {"2,", {"Mail 1", "Mail 3", "Mail 4"}},
        {"4,", {"Mail 1", "Mail 2", "Mail 3"}},
        {"1,2,3,4,", {}},
        {"2,4,", {"Mail 1", "Mail 3"}},
        {"", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},
        {"x,1,", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},  // the list must begin with a number
        {"7,", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},
        {"3,1,", {"Mail 1", "Mail 2", "Mail 4"}},  // numbers come in ascending order
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(replace_file(paths.log, before));
        ASSERT_TRUE(rewrite(SentLogRemoval::listed(c.list))) << c.list;
        std::string after = log();
        // Removing every entry deletes the file, so the marker is turned back into an empty log
        // before counting.
        EXPECT_EQ(subjects(after == "<missing>" ? "" : after), c.kept) << c.list;
    }
}

TEST_F(FourEntries, DeletingByNumberAndDate) {
    struct Case {
        int number;
        const char* date;
        std::vector<std::string> kept;
    };
    // Number and date must both match, which protects a mail that moved to another number since
    // the page was drawn. As the comparison covers just the given date's length, "2024/05/01"
    // matches entry 1; an empty date would match anything that way, so it has to be excluded
    // separately.
    const Case cases[] = {
        {3, "2024/05/03 10:00:00", {"Mail 1", "Mail 2", "Mail 4"}},
        {3, "2024/05/02 10:00:00", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},  // the log changed
        {3, "", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},                     // no date, no match
        {9, "2024/05/03 10:00:00", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},
        {0, "2024/05/03 10:00:00", {"Mail 1", "Mail 2", "Mail 3", "Mail 4"}},
        {1, "2024/05/01", {"Mail 2", "Mail 3", "Mail 4"}},  // compared over the date's length
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(replace_file(paths.log, before));
        ASSERT_TRUE(rewrite(SentLogRemoval::dated(c.number, c.date)));
        EXPECT_EQ(subjects(log()), c.kept) << c.number << " " << c.date;
    }
}

TEST_F(SentLog, DateLineIsFoundWhateverItsCase) {
    ASSERT_TRUE(replace_file(paths.log,
                             "DATE: 2024/05/01 10:00:00\nSubject: A\n\nx\n.\n"
                             "date: 2024/05/02 10:00:00\nSubject: B\n\ny\n.\n"));
    ASSERT_TRUE(rewrite(SentLogRemoval::dated(2, "2024/05/02 10:00:00")));
    // The entry that stays keeps its own spelling of "DATE:", as matching does not alter the line.
    EXPECT_EQ(log(), "DATE: 2024/05/01 10:00:00\nSubject: A\n\nx\n.\n");
}

TEST_F(SentLog, DeletingTheOnlyEntryRemovesTheLog) {
    append("Only", "text\r\n");
    std::string before = log();
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("1,")));
    // No empty log is left behind, yet the deleted mail can still be found in the backup.
    EXPECT_FALSE(file_exists(paths.log));
    EXPECT_FALSE(file_exists(paths.work));
    EXPECT_EQ(file_text(paths.backup), before);
}

TEST_F(SentLog, MissingLogIsNotRewritten) {
    // The failure has to come before anything is created, so not even a work or backup file may
    // appear.
    EXPECT_FALSE(rewrite(SentLogRemoval::listed("1,")));
    EXPECT_FALSE(file_exists(paths.log));
    EXPECT_FALSE(file_exists(paths.work));
    EXPECT_FALSE(file_exists(paths.backup));
}

TEST_F(FourEntries, SmallReadBufferGivesTheSameRewrite) {
    // Seven bytes are fewer than "Subject: " alone, so header names, dates and the closing dot are
    // spread over several reads.
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("2,"), 7));
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 1", "Mail 3", "Mail 4"}));
    EXPECT_NE(log().find("Text 3\n..\n.\n"), std::string::npos);
}

TEST_F(SentLog, LongLinesSurviveARewrite) {
    // One line is exactly as long as the largest piece and one is a byte shorter. Reading the
    // first must not yield an extra empty line, which would change the text with each rewrite.
    append("Long", std::string(4096, 'x') + "\r\n" + std::string(4095, 'y') + "\r\n");
    append("Other", "z\r\n");
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("2,")));
    std::string after = log();
    std::size_t body = after.find("\n\n") + 2;
    EXPECT_EQ(after.substr(body), std::string(4096, 'x') + "\n" + std::string(4095, 'y') + "\n.\n");
}

TEST_F(SentLog, SizeLimitRemovesTheOldestEntry) {
    // Twelve entries of about 1 KB: a log of about 12 KB.
    std::string kilobyte = std::string(1000, 'k') + "\r\n";
    for (int i = 1; i <= 12; ++i) {
        append("Mail " + std::to_string(i), kilobyte);
    }
    ASSERT_GT(log().size(), 12000u);
    // The limit of 10 KB is 10240 bytes and the log is already past 12000. One append removes one
    // entry, even if the log is still too large afterwards, so Mail 1 goes and Mail 2 waits for
    // the next mail.
    append("Mail 13", kilobyte, 10);
    std::vector<std::string> expected;
    for (int i = 2; i <= 13; ++i) expected.push_back("Mail " + std::to_string(i));
    EXPECT_EQ(subjects(log()), expected) << "one entry per mail, the new one kept";
    // The CR LF in the search keeps "Mail 1" from matching "Mail 10" to "Mail 12".
    EXPECT_EQ(file_text(paths.backup).find("Subject: Mail 1\r\n") != std::string::npos, true);

    append("Mail 14", kilobyte, 10);
    EXPECT_EQ(subjects(log()).front(), "Mail 3");
    EXPECT_EQ(subjects(log()).back(), "Mail 14");
}

TEST_F(SentLog, SizeLimitCountsTheLogBeforeTheMailAndTheText) {
    append("Mail 1", std::string(500, 'a') + "\r\n");
    std::size_t size = log().size();
    // Below the limit: size + text is 1024 bytes at most.
    append("Mail 2", std::string(1024 - size - 2, 'b') + "\r\n", 1);
    // The second text is 1024 - size - 2 letters plus CR LF, so old log and text come to exactly
    // 1024 and nothing is trimmed. Its header lines are not counted; they do push the log past the
    // limit for the third mail.
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 1", "Mail 2"}));
    append("Mail 3", "c\r\n", 1);
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 2", "Mail 3"}));
}

TEST_F(SentLog, TrimmingMayReadThroughTheBufferThatHoldsTheText) {
    // The sender passes the connection's quote buffer both as the text and
    // as the rewrite's buffer.
    append("Mail 1", std::string(2000, 'a') + "\r\n");
    std::string text = "the new text\r\n.\r\n";
    // No terminating zero is copied, so the entry must rely on text_length. The old log exceeds
    // 2000 bytes against a limit of 1 KB, which makes the trimming run and overwrite this buffer;
    // the entry therefore has to be on disk first.
    std::memcpy(buffer.get(), text.data(), text.size());
    OutgoingMail mail;
    mail.subject = "Mail 2";
    mail.to = "hanako@example.jp";
    mail.text = buffer.get();
    mail.text_length = text.size();
    MailHeaderLines lines = build_header_lines(mail);
    append_sent_mail(paths, sent_log_entry(mail, lines), 1, buffer.get(), kSentLogBufferBytes);
    std::string after = log();
    EXPECT_EQ(subjects(after), (std::vector<std::string>{"Mail 2"}));
    EXPECT_TRUE(after.ends_with("\nthe new text\n..\n.\n"));
}

TEST_F(SentLog, LimitOfZeroLeavesTheLogEmptyAfterEveryMail) {
    append("Mail 1", "text\r\n", 0);
    EXPECT_FALSE(file_exists(paths.log));
    append("Mail 2", "text\r\n", 0);
    EXPECT_FALSE(file_exists(paths.log));
    // The mail is appended and then trimmed away as the oldest entry, so the backup taken in
    // between is where it can still be seen.
    EXPECT_EQ(subjects(file_text(paths.backup)), (std::vector<std::string>{"Mail 2"}));
}

TEST_F(SentLog, AnEntryCutOffByAKilledAppendNeverSwallowsTheNext) {
    append("Mail 1", "one\r\n");
    std::string whole = log();
    append("Mail 2", "two\r\nthree\r\n");
    std::string with_second = log();
    // The server died at each byte of the second entry; then a third mail.
    for (std::size_t cut = whole.size() + 1; cut < with_second.size(); ++cut) {
        ASSERT_TRUE(replace_file(paths.log, with_second.substr(0, cut)));
        append("Mail 3", "four\r\n");
        EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 1", "Mail 3"})) << cut;
        EXPECT_TRUE(log().starts_with(whole)) << cut;
    }
}

TEST_F(SentLog, ARewriteAfterAKilledAppendKeepsTheClosedEntries) {
    append("Mail 1", "one\r\n");
    append("Mail 2", "two\r\n");
    std::string two = log();
    // The tail stops in the middle of its subject. Deleting entry 1 must leave Mail 2 whole, and
    // the tail must not merge with the mail appended afterwards.
    ASSERT_TRUE(replace_file(paths.log, two + "Date: 2024/05/06 07:08:09\r\nSubject: Mail"));
    ASSERT_TRUE(rewrite(SentLogRemoval::listed("1,")));
    append("Mail 3", "three\r\n");
    EXPECT_EQ(subjects(log()), (std::vector<std::string>{"Mail 2", "Mail 3"}));
}

TEST_F(SentLog, AppendsAndRewritesTakeTurns) {
    // Deletions from the sent-mail pages while mails are being sent: no
    // appended entry is lost to a rewrite that read the log before it.
    constexpr int kMails = 60;
    // A rewrite of a missing log fails, so one entry has to exist before the threads start.
    append("Mail first", "text\r\n");
    std::atomic<bool> sending{true};
    std::thread sender([this, &sending] {
        for (int i = 0; i < kMails; ++i) append("Mail " + std::to_string(i), std::string(3000, 't') + "\r\n");
        sending = false;
    });
    // The sender thread uses the fixture's buffer inside append(), so the rewrites need memory of
    // their own.
    std::unique_ptr<char[]> other_buffer(new char[4096]);
    int rewrites = 0;
    // The second condition guarantees one rewrite even if the sender finishes before the loop
    // starts. The empty list removes nothing but still replaces the file, which is the moment a
    // concurrent append could get lost.
    while (sending || rewrites == 0) {
        EXPECT_TRUE(rewrite_sent_log(paths, SentLogRemoval::listed(""), other_buffer.get(), 4096));
        ++rewrites;
    }
    sender.join();
    // The 60 mails of about 3 KB stay far below the default limit, so no trimming lowers the count
    // of 61.
    EXPECT_EQ(subjects(log()).size(), static_cast<std::size_t>(kMails + 1)) << rewrites << " rewrites";
}

// --- the line reader ---------------------------------------------------------

class LineReader : public ::testing::Test {
protected:
    std::vector<std::string> lines(const std::string& bytes, std::size_t buffer_size, std::size_t max_bytes) {
        work.put("f.txt", bytes);
        std::vector<char> buffer(buffer_size);
        FileLineReader reader;
        EXPECT_TRUE(reader.open("f.txt", buffer.data(), buffer.size()));
        std::vector<std::string> result;
        // One byte more than max_bytes, for the terminating zero that read_line writes after the
        // line.
        std::vector<char> target(max_bytes + 1);
        // A negative result means the end. The bound of 1000 lines makes a reader that never
        // reports its end fail the test and not hang it.
        for (int n; (n = reader.read_line(target.data(), max_bytes)) >= 0 && result.size() < 1000;) {
            EXPECT_EQ(std::string(target.data()).size(), static_cast<std::size_t>(n));
            result.emplace_back(target.data(), static_cast<std::size_t>(n));
        }
        EXPECT_FALSE(reader.failed());
        return result;
    }
    ScopedWorkFolder work;
};

TEST_F(LineReader, LinesWhateverTheBufferSize) {
    const std::string bytes = "first\r\nsecond\n\nfourth line\r\n.\n";
    const std::vector<std::string> expected = {"first", "second", "", "fourth line", "."};
    // Very small buffers put a CR and its LF into different reads, and 4096 holds the whole file
    // at once; the lines must not differ.
    for (std::size_t size : {2u, 3u, 5u, 8u, 64u, 4096u}) {
        EXPECT_EQ(lines(bytes, size, 4096), expected) << size;
    }
}

TEST_F(LineReader, LastLineWithoutLineFeedIsNotReturned) {
    // Without a line feed the "b" may be half of a line still being written, so the reader reports
    // the end instead.
    EXPECT_EQ(lines("a\nb", 64, 100), (std::vector<std::string>{"a"}));
    EXPECT_EQ(lines("", 64, 100), (std::vector<std::string>{}));
    EXPECT_EQ(lines("\r", 64, 100), (std::vector<std::string>{}));
}

TEST_F(LineReader, LongLinesComeInPieces) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abcd\n", {"abcd"}},                  // exactly max: one line, no empty one after it
        {"abcd\r\nx\n", {"abcd", "x"}},
        {"abcdef\n", {"abcd", "ef"}},
        {"abcdefgh\nx\n", {"abcd", "efgh", "x"}},
        {"abcd\r\r\n", {"abcd"}},
    };
    for (const Case& c : cases) {
        // A buffer of 3 is smaller than the piece length of 4, so a piece has to be put together
        // from several reads.
        for (std::size_t size : {3u, 64u}) {
            EXPECT_EQ(lines(c.bytes, size, 4), c.lines) << c.bytes << " " << size;
        }
    }
}

TEST_F(LineReader, MissingFileAndBytesAddedAfterOpening) {
    std::vector<char> buffer(4);
    FileLineReader reader;
    EXPECT_FALSE(reader.open("missing.txt", buffer.data(), buffer.size()));

    work.put("g.txt", "one\n");
    ASSERT_TRUE(reader.open("g.txt", buffer.data(), buffer.size()));
    // The temporary stream closes at the end of this statement, so "two" is in the file before the
    // first read_line. The reader must still stop at the length the file had when opened.
    std::ofstream(work.path() / "g.txt", std::ios::app) << "two\n";
    char target[16];
    EXPECT_EQ(reader.read_line(target, 15), 3);
    EXPECT_STREQ(target, "one");
    EXPECT_EQ(reader.read_line(target, 15), -1);
}

}  // namespace
}  // namespace qavo

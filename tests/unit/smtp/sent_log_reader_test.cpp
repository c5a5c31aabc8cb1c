/*
 * Writes sent-mail logs and reads them back through SentLogReader, which works in a buffer of the
 * caller and gives one entry for each call of next until it returns false. An entry is header
 * lines, a blank line, text lines and a line with a single dot. The buffer has 64 bytes unless a
 * test asks for more, so longer logs have to be read in several pieces. The last test lets
 * append_sent_mail write the log, which checks that writer and reader agree on the format.
 */
#include "smtp/sent_log_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

class SentLogReaderTest : public ::testing::Test {
protected:
    SentLogReaderTest() { sent_log_paths("user", "taro", paths); }

    // The name has to match the paths that the constructor makes from "user" and "taro", or the
    // reader finds no log.
    void write_log(const std::string& text) { work.put("user/taro.txl", text); }

    std::vector<SentLogHeaders> entries(std::size_t buffer_size = 64) {
        // Declared before the reader, so the buffer outlives the object that works in it.
        std::vector<char> buffer(buffer_size);
        SentLogReader reader;
        std::vector<SentLogHeaders> all;
        if (!reader.open(paths, buffer.data(), buffer.size())) {
            return all;
        }
        // One object serves all calls, so a value left over from the entry before would show, for
        // example in the empty `from` of the second entry.
        SentLogHeaders entry;
        while (reader.next(entry)) {
            all.push_back(entry);
        }
        return all;
    }

    // The text of entry `number`, collected into `capacity` bytes.
    std::string text_of(int number, std::size_t capacity = 1000) {
        std::vector<char> buffer(64);
        std::vector<char> target(capacity);
        SentLogReader reader;
        EXPECT_TRUE(reader.open(paths, buffer.data(), buffer.size()));
        SentLogText text{target.data(), target.size()};
        SentLogHeaders entry;
        while (reader.next(entry, &text)) {
            if (entry.number == number) {
                // The collected text is zero-terminated, so the room includes one byte for the
                // terminator.
                EXPECT_EQ(text.length, std::strlen(target.data()));
                return std::string(target.data(), text.length);
            }
        }
        // Tells a missing entry from one whose text is empty.
        return "(none)";
    }

    ScopedWorkFolder work;
    SentLogPaths paths;
};

// Mixes CRLF and LF line ends and field names in different case, all of which the reader has to
// accept. The ".." line stands for a text line with a single dot, which would otherwise close the
// entry.
const char* const kTwoEntries =
    "Date: 2024/05/06 07:08:09\r\n"
    "Subject: Lunch\r\n"
    "From: Taro <taro@qavo.test>\r\n"
    "To: hanako@example.jp\r\n"
    "Cc: jiro@example.jp\r\n"
    "X-Files: a.txt\n"
    "X-Files: b.jpg\n"
    "\n"
    "line one\n"
    "..\n"
    "...more\n"
    "\n"
    "\n"
    ".\n"
    "date: 2024/05/07 10:00:00\n"
    "SUBJECT: second\n"
    "to: saburo@example.jp\n"
    "bcc: shiro@example.jp\n"
    "\n"
    "x\n"
    ".\n";

TEST_F(SentLogReaderTest, EntriesWithTheirHeaderValuesFilesAndSizes) {
    write_log(kTwoEntries);
    std::vector<SentLogHeaders> all = entries();
    ASSERT_EQ(all.size(), 2u);
    const SentLogHeaders& first = all[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.date.view(), "2024/05/06 07:08:09");
    EXPECT_EQ(first.subject.view(), "Lunch");
    EXPECT_EQ(first.from.view(), "Taro <taro@qavo.test>");
    EXPECT_EQ(first.to.view(), "hanako@example.jp");
    EXPECT_EQ(first.cc.view(), "jiro@example.jp");
    EXPECT_TRUE(first.bcc.empty());
    ASSERT_EQ(first.file_count, 2);
    EXPECT_EQ(first.files[0].view(), "a.txt");
    EXPECT_EQ(first.files[1].view(), "b.jpg");
    // Line lengths without their line ends, plus two for every line.
    EXPECT_EQ(first.size, 25 + 14 + 27 + 21 + 19 + 14 + 14 + 0 + 8 + 2 + 7 + 0 + 0 + 1 + 14 * 2);

    const SentLogHeaders& second = all[1];
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.date.view(), "2024/05/07 10:00:00");
    EXPECT_EQ(second.subject.view(), "second");  // the field names in any case
    EXPECT_EQ(second.to.view(), "saburo@example.jp");
    EXPECT_EQ(second.bcc.view(), "shiro@example.jp");
    EXPECT_TRUE(second.from.empty());
    EXPECT_EQ(second.file_count, 0);
}

// Only a line of exactly two dots loses one; "...more" keeps its three. Lines are joined with CRLF
// whatever the log has, and the two blank lines before the closing dot are dropped.
TEST_F(SentLogReaderTest, TextLinesAreJoinedWithTheirDotsRestoredAndTheEndTrimmed) {
    write_log(kTwoEntries);
    EXPECT_EQ(text_of(1), "line one\r\n.\r\n...more");
    EXPECT_EQ(text_of(2), "x");
    EXPECT_EQ(text_of(3), "(none)");
}

TEST_F(SentLogReaderTest, TextLongerThanItsRoomIsCutWithoutHalfACharacter) {
    write_log("Date: d\n\nabcdef\n\x82\xa0\x82\xa2\nnext\n.\n");
    EXPECT_EQ(text_of(1, 6), "abcde");     // a cut line takes nothing after it
    EXPECT_EQ(text_of(1, 10), "abcdef");  // no room for "\x82\xa0"; the line break at the end goes
    // 6 + 2 + 2 bytes fill 10 of the 11 before the terminator; the one byte left cannot hold the
    // second character.
    EXPECT_EQ(text_of(1, 12), "abcdef\r\n\x82\xa0");
    EXPECT_EQ(text_of(1, 100), "abcdef\r\n\x82\xa0\x82\xa2\r\nnext");
}

TEST_F(SentLogReaderTest, AnEntryThatNoDotClosesIsNotReported) {
    // The second entry ends with the file, as after an append that broke off.
    write_log("Date: a\n\none\n.\nDate: b\n\nhalf");
    std::vector<SentLogHeaders> all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].date.view(), "a");
}

TEST_F(SentLogReaderTest, MoreFilesThanTheFormOffersAreCountedNotKept) {
    std::string log = "Date: d\n";
    for (int i = 1; i <= 12; ++i) {
        log += "X-Files: f" + std::to_string(i) + "\n";
    }
    write_log(log + "\n.\n");
    std::vector<SentLogHeaders> all = entries();
    ASSERT_EQ(all.size(), 1u);
    // The count can exceed the names kept, so a loop over `files` needs a bound of its own.
    EXPECT_EQ(all[0].file_count, 12);
    EXPECT_EQ(all[0].files[9].view(), "f10");
}

TEST_F(SentLogReaderTest, NoLogNoEntries) {
    std::vector<char> buffer(64);
    SentLogReader reader;
    EXPECT_FALSE(reader.open(paths, buffer.data(), buffer.size()));
}

TEST_F(SentLogReaderTest, ReadsWhatTheAppendWrote) {
    OutgoingMail mail;
    // The single dot inside the text tests that writing escapes it and reading restores it.
    std::string body = "first\r\n.\r\nlast\r\n";
    mail.subject = "s";
    mail.to = "hanako@example.jp";
    mail.sender_name = "Taro";
    mail.sender_address = "taro@qavo.test";
    mail.text = body.data();
    mail.text_length = body.size();
    mail.moment = mail_moment_at(1715000000);
    MailHeaderLines lines = build_header_lines(mail);
    // write_log is not used here, so the folder has to be made before the append.
    std::filesystem::create_directories(work.path() / "user");
    char buffer[64];
    for (int i = 0; i < 3; ++i) {
        append_sent_mail(paths, sent_log_entry(mail, lines), 100, buffer, sizeof buffer);
    }
    std::vector<SentLogHeaders> all = entries(4096);
    ASSERT_EQ(all.size(), 3u);
    // Entries are numbered by their place in the log, as the three appended mails are identical.
    EXPECT_EQ(all[2].number, 3);
    EXPECT_EQ(all[2].to.view(), "hanako@example.jp");
    EXPECT_EQ(text_of(2), "first\r\n.\r\nlast");
}

}  // namespace
}  // namespace qavo

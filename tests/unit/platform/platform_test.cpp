/*
 * Checks the helpers that translate paths and text for the operating system, change files and
 * folders, and keep a second instance out. The path and code page tests only compare strings, and
 * depend on narrow literals being compiled as CP932. The others work on real files in a fresh
 * folder under /tmp, which is deleted after each test. There replace_file() also serves to lay out
 * the files that the append and removal tests start from.
 */
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/global_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace qavo {
namespace {

TEST(OsPath, TurnsBackslashesButNotTrailBytes) {
    // "ソ" (83 5C) ends in a backslash byte that is no separator.
    EXPECT_EQ(to_os_path("user\\taro\\taro.adr"), "user/taro/taro.adr");
    // Only the backslashes around the character become slashes. The byte 5C after the lead byte 83
    // belongs to the character, so a bytewise replacement would break the name.
    EXPECT_EQ(to_os_path("temp\\\x83\x5C\\a"), "temp/\x83\x5C/a");
}

TEST(CodePage, RoundTripsJapanese) {
    std::string sjis = "すでに起動されています。";  // compiled as CP932
    // The u8 literal consists of char8_t in C++20 and does not compare with a std::string without
    // the cast.
    EXPECT_EQ(cp932_to_utf8(sjis), reinterpret_cast<const char*>(u8"すでに起動されています。"));
    EXPECT_EQ(utf8_to_cp932(cp932_to_utf8(sjis)), sjis);
}

TEST(CodePage, EachInvalidOrCutSequenceBecomesOneQuestionMark) {
    struct Case { std::string utf8; std::string cp932; };
    // Literals such as "a\xFF" "b" are split because a hex escape takes every hex digit that
    // follows, "b" included. In the last case C3 lacks its continuation byte and becomes one mark,
    // while 28, a plain "(", is kept.
    const Case cases[] = {
        {"a\xFF" "b", "a?b"},
        {"\xFF", "?"},
        {"a\xE3\x81", "a??"},  // a character cut by the end: one mark a byte, as before
        {"\xFF\xFE" "c", "??c"},
        {"a\xC3\x28" "b", "a?(b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_cp932(c.utf8), c.cp932) << c.utf8;
    }
    EXPECT_EQ(cp932_to_utf8("a\x81"), "a?");  // a lead byte cut by the end
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qavo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Runs even when SetUp() failed. dir_ is then empty and rm gets no operand, so it removes
    // nothing.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;
};

TEST_F(TempFolder, ReplaceFileWritesWholeFileWithMode) {
    std::string path = dir_ + "/data.dat";
    ASSERT_TRUE(replace_file(path, "first"));
    ASSERT_TRUE(replace_file(path, "second, longer"));
    std::string read;
    ASSERT_TRUE(read_whole_file(path, read));
    EXPECT_EQ(read, "second, longer");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // No mode was passed, so this is the default of replace_file().
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(file_exists(path + ".new"));
}

TEST_F(TempFolder, ReplaceFileIntoAMissingFolderFailsAndLeavesNoTemp) {
    std::string path = dir_ + "/missing/data.dat";
    EXPECT_FALSE(replace_file(path, "lost"));
    EXPECT_FALSE(file_exists(path));
    EXPECT_FALSE(file_exists(path + ".new"));
}

TEST_F(TempFolder, ReplaceFileSetsTheModeOfAnExistingFile) {
    std::string path = dir_ + "/limits.txt";
    ASSERT_TRUE(replace_file(path, "a", 0600));
    // The mode of the latest call counts, not that of the file being replaced.
    ASSERT_TRUE(replace_file(path, "b", 0644));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// What an append finds in the file (an earlier append killed on its way
// included), and what the file holds after the record "R\n.\n".
TEST_F(TempFolder, AppendRecordCutsAnUnclosedTailFirst) {
    // size_before is the length after the cut and before the new record. For "A\n.\nB\r\nSubj" the
    // last closing line ends at byte 4, so "B\r\nSubj" goes, size_before is 4 and "R\n.\n"
    // follows.
    struct Case { std::string before; std::string after; long long size_before; };
    const Case cases[] = {
        {"", "R\n.\n", 0},
        {"A\n.\n", "A\n.\nR\n.\n", 4},
        {"A\r\n.\r\n", "A\r\n.\r\nR\n.\n", 6},
        {"A\n.\nB\r\nSubj", "A\n.\nR\n.\n", 4},     // cut inside a line
        {"A\n.\nB\n\ntext\n", "A\n.\nR\n.\n", 4},  // cut before the closing line
        {"A\n.\nB\n\n..\n.", "A\n.\nR\n.\n", 4},    // a doubled dot line is no close
        {"B\n\ntext", "R\n.\n", 0},                  // no record closed at all
        {"A\n.\nB\nx.\n", "A\n.\nR\n.\n", 4},       // "x." is no closing line
        {".\n", ".\nR\n.\n", 2},
    };
    for (const Case& c : cases) {
        std::string path = dir_ + "/log.txl";
        ASSERT_TRUE(replace_file(path, c.before));
        // Starts at a value no case expects, so the call must set it, even to 0.
        long long size_before = -1;
        EXPECT_TRUE(append_record(path, "R\n.\n", ".", size_before)) << c.before;
        std::string read;
        ASSERT_TRUE(read_whole_file(path, read));
        EXPECT_EQ(read, c.after) << c.before;
        EXPECT_EQ(size_before, c.size_before) << c.before;
    }
}

TEST_F(TempFolder, AppendRecordCreatesTheFileWithItsMode) {
    std::string path = dir_ + "/new.txl";
    long long size_before = -1;
    ASSERT_TRUE(append_record(path, "R\n.\n", ".", size_before, 0600));
    EXPECT_EQ(size_before, 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing file is created, a missing folder is not.
    EXPECT_FALSE(append_record(dir_ + "/missing/x.txl", "R\n.\n", ".", size_before));
}

TEST_F(TempFolder, SyncFolderOfAFileAndOfAMissingFolder) {
    // data.dat does not exist here: only its folder matters, and a backslash path is accepted.
    EXPECT_TRUE(sync_folder_of(dir_ + "\\data.dat"));
    EXPECT_FALSE(sync_folder_of(dir_ + "/missing/data.dat"));
}

TEST_F(TempFolder, RemoveFolderTakesItsFilesButNeverFollowsALinkOrEntersAFolder) {
    std::string outside = dir_ + "/outside.txt";
    std::string folder = dir_ + "/taro";
    ASSERT_TRUE(replace_file(outside, "keep me"));
    ASSERT_TRUE(make_folder(folder));
    ASSERT_TRUE(replace_file(folder + "/a.jpg", "a"));
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    std::vector<std::string> removed;
    // The folder is named with a backslash, but the removed paths are reported with slashes.
    EXPECT_TRUE(remove_folder(dir_ + "\\taro", removed));
    // A folder is read in no fixed order, so the list is sorted before it is compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{folder, folder + "/a.jpg", folder + "/link"}));
    EXPECT_TRUE(file_exists(outside));
    EXPECT_FALSE(file_exists(folder));

    removed.clear();
    EXPECT_TRUE(remove_folder(folder, removed));  // gone already
    EXPECT_TRUE(removed.empty());

    ASSERT_TRUE(make_folder(folder));
    ASSERT_TRUE(make_folder(folder + "/inner"));
    ASSERT_TRUE(replace_file(folder + "/inner/deep", "d"));
    // The inner folder is not entered, so the outer one cannot be emptied and the call reports
    // failure.
    EXPECT_FALSE(remove_folder(folder, removed));
    EXPECT_TRUE(file_exists(folder + "/inner/deep"));
}

TEST_F(TempFolder, InstanceLockIsExclusive) {
    std::string path = dir_ + "/qavo.lock";
    // A lock file that does not exist counts as not held.
    EXPECT_FALSE(InstanceLock::is_held_elsewhere(path));
    InstanceLock first;
    ASSERT_TRUE(first.acquire(path));
    // flock locks belong to the open file description: a second open in the
    // same process conflicts just as another process would.
    InstanceLock second;
    EXPECT_FALSE(second.acquire(path));
    EXPECT_TRUE(InstanceLock::is_held_elsewhere(path));
    first.release();
    EXPECT_TRUE(second.acquire(path));
}

}  // namespace
}  // namespace qavo

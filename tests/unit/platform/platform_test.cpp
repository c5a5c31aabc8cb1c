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
    EXPECT_EQ(to_os_path("temp\\\x83\x5C\\a"), "temp/\x83\x5C/a");
}

TEST(CodePage, RoundTripsJapanese) {
    std::string sjis = "すでに起動されています。";  // compiled as CP932
    EXPECT_EQ(cp932_to_utf8(sjis), reinterpret_cast<const char*>(u8"すでに起動されています。"));
    EXPECT_EQ(utf8_to_cp932(cp932_to_utf8(sjis)), sjis);
}

TEST(CodePage, EachInvalidOrCutSequenceBecomesOneQuestionMark) {
    struct Case { std::string utf8; std::string cp932; };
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
        char pattern[] = "/tmp/qavo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(file_exists(path + ".new"));
}

TEST_F(TempFolder, RemoveFolderTakesItsFilesButNeverFollowsALinkOrEntersAFolder) {
    std::string outside = dir_ + "/outside.txt";
    std::string folder = dir_ + "/taro";
    ASSERT_TRUE(replace_file(outside, "keep me"));
    ASSERT_TRUE(make_folder(folder));
    ASSERT_TRUE(replace_file(folder + "/a.jpg", "a"));
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    std::vector<std::string> removed;
    EXPECT_TRUE(remove_folder(dir_ + "\\taro", removed));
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
    EXPECT_FALSE(remove_folder(folder, removed));
    EXPECT_TRUE(file_exists(folder + "/inner/deep"));
}

TEST_F(TempFolder, InstanceLockIsExclusive) {
    std::string path = dir_ + "/qavo.lock";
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

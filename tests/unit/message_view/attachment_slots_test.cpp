// Attachment slots: the file names taken from mail, the part files in the
// user's folder, and the links that fetch them.
#include "message_view/attachment_slots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "http/connection.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

// A mail chooses these names freely, so only the last path element may stay, and "/", "\" and ":"
// all count as separators. A name that ends up empty, "." or ".." is replaced by one made from the
// number passed in, here 4.
TEST(AttachmentSlots, SafeFileNames) {
    struct Case {
        std::string name;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\windows\\system.ini", "system.ini"},
        {"C:autoexec.bat", "autoexec.bat"},
        {"/absolute/path.txt", "path.txt"},
        {"a\x01" "b\x7F" "c\td.txt", "abcd.txt"},
        {"..", "noname4.dat"},
        {".", "noname4.dat"},
        {"dir/", "noname4.dat"},
        {"\x01\x02", "noname4.dat"},
        {"", "noname4.dat"},
        {"...", "..."},
        {".hidden", ".hidden"},
        // The trail byte 0x5C of a double-byte character is no separator.
        {"\x95\x5C.xls", "\x95\x5C.xls"},
        {"dir\\\x83\x5C\x83\x74\x83\x67.txt", "\x83\x5C\x83\x74\x83\x67.txt"},
        // "/", ":" and control bytes are never trail bytes.
        {"\x81/../../x.txt", "x.txt"},
        {"\x81:evil", "evil"},
        {"a\x81\nb", "a_b"},  // a lead byte cut off by a dropped control byte
        // What is no CP932 character becomes "_": lone bytes that are no
        // character, a lead byte without its trail, pairs CP932 does not define.
        {"\x80\xA0\xFD\xFE\xFF.bin", "_____.bin"},
        {"cut\x82.txt", "cut_.txt"},
        {"\x85\x40x\xEB\x40.txt", "_@x_@.txt"},  // the lead byte goes, "@" stays
        {"\xB1\xB2.txt", "\xB1\xB2.txt"},  // half-width katakana stay
        {"\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC4.txt"},  // GBK bytes that are CP932 pairs too
        {"\xE4\xB8.txt", "\xE4\xB8.txt"},
    };
    for (const Case& c : cases) {
        // The name is rewritten in place, so the buffer's size goes along with it.
        char name[260];
        std::snprintf(name, sizeof name, "%s", c.name.c_str());
        make_safe_file_name(name, sizeof name, 4);
        EXPECT_EQ(std::string(name), c.safe) << c.name;
    }
}

// Escaping is done byte by byte on the stored name. It covers blanks, quotes, "%" and the marks
// that would end a path or an attribute, while "@" stays as it is.
TEST(AttachmentSlots, LinkPathElements) {
    struct Case {
        std::string text;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", "photo.jpg"},
        {"Quarterly Report.pdf", "Quarterly%20Report.pdf"},
        {"a\"b'c<d>e&f#g?h%i\\j.txt", "a%22b%27c%3Cd%3Ee%26f%23g%3Fh%25i%5Cj.txt"},
        {"x\ty", "x%09y"},
        {"part1@host", "part1@host"},
        // Every byte above ASCII is escaped, a trail byte 0x5C included.
        {"\x95\x5C.xls", "%95%5C.xls"},
        {"\x8E\x91\x97\xBF.pdf", "%8E%91%97%BF.pdf"},
        {"\xB1\x7F.txt", "%B1%7F.txt"},
    };
    for (const Case& c : cases) {
        // The text already in the link must stay, as the function appends.
        std::string link = "/";
        append_link_path(link, c.text);
        EXPECT_EQ(link, "/" + c.link) << c.text;
    }
}

class PartFileTest : public ::testing::Test {
protected:
    PartFileTest() {
        user.pop3_user = "taro";
        connection->user = &user;
    }
    // Some tests leave the file open or stop at a failed ASSERT. Closing with no file open only
    // returns false.
    ~PartFileTest() override { close_part_file(*connection); }

    // The counter names the slot that the next open_part_file() uses, so it must match the index
    // of the name.
    void name_slot(int slot, const char* name) {
        user.attachment_slot_counter = slot;
        user.attachment_file_names[static_cast<std::size_t>(slot)] = name;
    }
    std::filesystem::path folder() const { return work.path() / "temp" / "taro"; }

    ScopedWorkFolder work;
    UserRecord user;
    std::unique_ptr<Connection> connection{new Connection};
};

TEST_F(PartFileTest, WritesTheSlotsFileInTheUsersFolder) {
    name_slot(2, "report.pdf");
    ASSERT_TRUE(open_part_file(*connection));
    // The mark is set for as long as the file is open and cleared by the close, so a reader can
    // tell a finished file from a growing one.
    EXPECT_EQ(user.attachment_in_use[2].load(), 1);
    write_part_file(*connection, "%PDF-1.4\r\n", 10);
    // The NUL must reach the file too: 10 + 2 bytes make the 12 checked below.
    write_part_file(*connection, "\0\1", 2);
    EXPECT_TRUE(close_part_file(*connection));
    EXPECT_EQ(user.attachment_in_use[2].load(), 0);
    EXPECT_EQ(connection->open_file, -1);
    // A second close has nothing to close and reports that with false.
    EXPECT_FALSE(close_part_file(*connection));
    EXPECT_EQ(std::filesystem::file_size(folder() / "report.pdf"), 12u);
    EXPECT_EQ(attachment_file_path(user, 2), "temp\\taro\\report.pdf");
    struct stat status {};
    ASSERT_EQ(::stat((folder() / "report.pdf").c_str(), &status), 0);
    // Mail content is private, so only the owner may read or write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PartFileTest, LargeAndSmallPiecesReachTheFileInOrder) {
    name_slot(0, "big.bin");
    ASSERT_TRUE(open_part_file(*connection));
    std::string expected;
    // Small and large pieces alternate, so a large one written ahead of a small one before it
    // would show. The fill letter comes from the length so far, which gives a, f, r, u, c for the
    // five pieces.
    for (std::size_t size : {std::size_t{57}, std::size_t{40000}, std::size_t{3}, std::size_t{32768}, std::size_t{1}}) {
        std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        write_part_file(*connection, piece.data(), piece.size());
        expected += piece;
    }
    ASSERT_TRUE(close_part_file(*connection));
    std::ifstream in(folder() / "big.bin", std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
}

TEST_F(PartFileTest, ANameThatCannotBeOpenedTriesLettersBeforeTheExtension) {
    // A directory of the same name makes the opening fail. With "photo.jpg" and "photoa.jpg"
    // blocked the next try is "photob.jpg", and the slot must take over that name, since links are
    // built from it.
    std::filesystem::create_directories(folder() / "photo.jpg");
    std::filesystem::create_directories(folder() / "photoa.jpg");
    name_slot(0, "photo.jpg");
    ASSERT_TRUE(open_part_file(*connection));
    EXPECT_EQ(user.attachment_file_names[0].view(), "photob.jpg");
    close_part_file(*connection);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() / "photob.jpg"));

    // Without an extension the letter goes to the end of the name.
    std::filesystem::create_directories(folder() / "README");
    name_slot(1, "README");
    ASSERT_TRUE(open_part_file(*connection));
    EXPECT_EQ(user.attachment_file_names[1].view(), "READMEa");
}

TEST_F(PartFileTest, WhenNoNameOpensNothingWaitsForIt) {
    std::filesystem::create_directories(folder() / "x.bin");
    // With the plain name and all 26 letters blocked there is nothing left to try.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::filesystem::create_directories(folder() / (std::string("x") + letter + ".bin"));
    }
    name_slot(0, "x.bin");
    EXPECT_FALSE(open_part_file(*connection));
    EXPECT_EQ(connection->open_file, -1);
    // A mark left set here would make a download wait for a file that never comes.
    EXPECT_EQ(user.attachment_in_use[0].load(), 0);
    write_part_file(*connection, "lost", 4);  // no file: nothing happens
}

TEST_F(PartFileTest, NoSlotLeftOpensNothing) {
    user.attachment_slot_counter = kAttachmentSlots;
    EXPECT_FALSE(attachment_slot_free(user));
    EXPECT_FALSE(open_part_file(*connection));
}

TEST_F(PartFileTest, AnUnusablePop3UserNameGetsNoFolder) {
    // The user name becomes a folder name, so "../other" would lead out of the temp folder.
    user.pop3_user = "../other";
    name_slot(0, "a.txt");
    EXPECT_FALSE(open_part_file(*connection));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "other"));
}

}  // namespace
}  // namespace qavo

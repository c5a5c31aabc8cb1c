// The server's stop as far as it touches the users' files.
#include "host/server_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/user_record.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

class ServerHostTest : public PageFixture {
protected:
    ScopedWorkFolder work;
};

// shut_down works from the attachment names listed in the user records, not from the contents of
// the folders. A file in a user's folder that no slot names, like keep.txt, therefore stays.
TEST_F(ServerHostTest, TheStopRemovesEveryUsersAttachmentFilesAndNothingElse) {
    UserRecord& taro = add_user("taro", "pw");
    UserRecord& hanako = add_user("hanako", "pw");
    work.put("temp/taro/picture.jpg", "jpeg");
    work.put("temp/taro/keep.txt", "other file");
    work.put("temp/hanako/report.pdf", "pdf");
    work.put("temp/escape.txt", "outside");
    taro.attachment_file_names[0] = "picture.jpg";
    // Taken from temp/taro, this name leads to temp/escape.txt, which must survive the stop
    // although a slot lists it.
    taro.attachment_file_names[1] = "../escape.txt";
    taro.attachment_slot_counter = 2;
    // A slot still marked in use does not hold the stop back: picture.jpg goes and the mark
    // returns to 0.
    taro.attachment_in_use[0].store(1);
    hanako.attachment_file_names[0] = "report.pdf";
    hanako.attachment_slot_counter = 1;
    shut_down();  // the servers were never started: only the files go
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp/taro/picture.jpg"));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp/hanako/report.pdf"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "temp/taro/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "temp/escape.txt"));
    // The records are emptied along with the files, so no slot names a file that is gone.
    for (UserRecord* user : {&taro, &hanako}) {
        EXPECT_EQ(user->attachment_slot_counter, 0);
        EXPECT_TRUE(user->attachment_file_names[0].empty());
        EXPECT_EQ(user->attachment_in_use[0].load(), 0);
    }
}

}  // namespace
}  // namespace qavo

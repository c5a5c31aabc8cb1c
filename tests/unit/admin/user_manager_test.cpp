/*
 * Runs UserManager against a real user file in a temporary home. The fixture starts each test with
 * aoki, baba and chiba; a test then calls fill() to build the rows and passes row indexes to
 * delete_rows(), whose callback answers the delete question. Results are checked in the records in
 * memory, in the bytes on disk and in a freshly reloaded configuration. Small LiveConnections
 * classes decide whether the manager has to wait or leave a user alone. The remaining tests cover
 * the byte-wise column comparison and the cutting of cell text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/personal_address_book.h"
#include "admin/cell_text.h"
#include "admin/row_order.h"
#include "admin/user_manager.h"
#include "unit/support/admin_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

class UserManagerTest : public AdminHome {
protected:
    void SetUp() override {
        // The base set-up comes before the users are added. The order of the additions matters:
        // the tests pass 0, 1 and 2 to delete_rows() for aoki, baba and chiba.
        AdminHome::SetUp();
        add_user("aoki", "Aoki");
        add_user("baba", "Baba");
        add_user("chiba", "Chiba");
    }
    // Copies the names in record order, so the result stays valid after later deletions.
    std::vector<std::string> pop3_users() const {
        std::vector<std::string> names;
        for (const auto& user : config_.users.records) names.emplace_back(user->pop3_user.view());
        return names;
    }
    NoConnections no_connections_;
};

TEST_F(UserManagerTest, FillsTheRowsInListOrder) {
    UserManager manager(config_, no_connections_);
    manager.fill();
    ASSERT_EQ(manager.rows().size(), 3u);
    // Nothing has been sorted, so index 1 is the second user added.
    EXPECT_EQ(manager.rows()[1].name, "Baba");
    EXPECT_EQ(manager.rows()[1].mail_address, "baba@example.jp");
    EXPECT_EQ(manager.rows()[1].pop3_user, "baba");
}

TEST_F(UserManagerTest, DeletesTheSelectedRowsAsTheAnswersSay) {
    using A = DeleteAnswer;
    // `asked` holds display names and `left` POP3 names. "all" also covers the rows after it
    // without a question, so Aoki is the only one asked about. "cancel" stops the run but keeps
    // what was done: aoki is gone, while baba and chiba stay.
    const struct {
        const char* what;
        std::vector<A> answers;
        std::vector<std::string> asked;
        std::vector<std::string> left;
    } cases[] = {
        {"yes, no, yes", {A::yes, A::no, A::yes}, {"Aoki", "Baba", "Chiba"}, {"baba"}},
        {"all at the first", {A::all}, {"Aoki"}, {}},
        {"cancel at the second", {A::yes, A::cancel}, {"Aoki", "Baba"}, {"baba", "chiba"}},
        {"no to all three", {A::no, A::no, A::no}, {"Aoki", "Baba", "Chiba"}, {"aoki", "baba", "chiba"}},
    };
    for (const auto& c : cases) {
        // The framework has already called SetUp() once, so each pass tears down first. The last
        // pass is left for the framework to tear down.
        TearDown();  // three fresh users in a fresh home
        SetUp();
        UserManager manager(config_, no_connections_);
        manager.fill();
        std::vector<std::string> asked;
        std::size_t next = 0;
        int pumps = 0;
        DeleteOutcome outcome = manager.delete_rows(
            {0, 1, 2},
            [&](std::string_view name) {
                asked.emplace_back(name);
                // at() throws when there are more questions than answers, so a second question
                // after "all" fails the test instead of reading past the vector.
                return c.answers.at(next++);
            },
            [&] { ++pumps; });
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(pop3_users(), c.left) << c.what;
        EXPECT_EQ(outcome.deleted, static_cast<int>(3 - c.left.size())) << c.what;
        // Holds for "no to all three" as well: the outcome reports a rewrite even when no user was
        // deleted.
        EXPECT_TRUE(outcome.rewritten) << c.what;
        // Only requires that the pump callback ran; the number of calls is left open.
        EXPECT_GT(pumps, 0) << c.what;
        EXPECT_EQ(manager.rows().size(), c.left.size()) << c.what;
        // The file is an 800-byte header followed by 1600 bytes per user. After "yes, no, yes" one
        // user is left, which gives 2400 bytes.
        EXPECT_EQ(file_bytes().size(), 800u + 1600u * c.left.size()) << c.what;
        auto loaded = reload();
        EXPECT_EQ(loaded->users.records.size(), c.left.size()) << c.what;
    }
}

TEST_F(UserManagerTest, DeletingTheSecondOfThreeMovesTheThirdBlock) {
    std::string before = file_bytes();
    UserManager manager(config_, no_connections_);
    manager.fill();
    manager.delete_rows({1}, [](std::string_view) { return DeleteAnswer::yes; });
    std::string after = file_bytes();
    // Two users remain: 800 + 2 * 1600 = 4000.
    ASSERT_EQ(after.size(), 4000u);
    EXPECT_TRUE(after.substr(0, 800) == before.substr(0, 800));  // the header as it was
    // chiba moved up to index 1, and its stored position has to agree with its new place in the
    // list.
    EXPECT_EQ(config_.users.records[1]->position, 1);
    auto loaded = reload();
    ASSERT_EQ(loaded->users.records.size(), 2u);
    EXPECT_EQ(loaded->users.records[1]->pop3_user, "chiba");
    // The password shows that chiba's whole block moved, not just the name.
    EXPECT_EQ(loaded->users.records[1]->password, "pw-chiba");
}

TEST_F(UserManagerTest, TheDeleteQuestionNamesTheUser) {
    EXPECT_EQ(delete_question("山田"), "山田 を削除します");
}

TEST_F(UserManagerTest, ButtonsFollowTheSelectionAndTheUserCount) {
    UserManager manager(config_, no_connections_);
    UserManagerButtons none = manager.buttons(0);
    EXPECT_TRUE(none.add);
    EXPECT_FALSE(none.change);
    EXPECT_FALSE(none.remove);
    EXPECT_TRUE(none.close);
    UserManagerButtons one = manager.buttons(1);
    EXPECT_TRUE(one.change);
    EXPECT_TRUE(one.remove);
    // Adds user3 to user9, seven users on top of the first three. At ten users the add button is
    // off.
    for (int i = 3; i < 10; ++i) add_user("user" + std::to_string(i), "User");
    // fill() has not run yet, so the answer must come from the users in config_ and not from the
    // rows.
    EXPECT_FALSE(manager.buttons(0).add);
    manager.fill();
    // Row 9 is the tenth user. Back at nine users, adding is possible again.
    manager.delete_rows({9}, [](std::string_view) { return DeleteAnswer::yes; });
    EXPECT_TRUE(manager.buttons(0).add);
}

TEST_F(UserManagerTest, SortsByAColumnByteWise) {
    add_user("Zeta", "alpha");
    add_user("able", "Beta");
    UserManager manager(config_, no_connections_);
    manager.fill();
    manager.sort_by(UserColumn::pop3_user);
    std::vector<std::string> order;
    for (const UserRow& row : manager.rows()) order.push_back(row.pop3_user);
    // Upper case sorts before lower case because "Z" is 0x5A and "a" is 0x61; "able" precedes
    // "aoki" at the second byte.
    EXPECT_EQ(order, (std::vector<std::string>{"Zeta", "able", "aoki", "baba", "chiba"}));
    manager.sort_by(UserColumn::name);
    EXPECT_EQ(manager.rows()[0].name, "Aoki");
    // By name the order is Aoki, Baba, Beta, Chiba, alpha, so row 4 now stands for the user Zeta,
    // who is at index 3 in the configuration.
    EXPECT_EQ(manager.rows()[4].name, "alpha");
    // Rows are deleted by their POP3 user name, wherever sorting put them.
    manager.delete_rows({4}, [](std::string_view) { return DeleteAnswer::yes; });
    // Deleting by list index 4 would have removed able instead. The others keep the order in which
    // they were added, since sorting changes the rows and not the records.
    EXPECT_EQ(pop3_users(), (std::vector<std::string>{"aoki", "baba", "chiba", "able"}));
}

TEST(ColumnSort, ComparesAtMost39BytesAsUnsignedBytes) {
    std::string x39(39, 'x');
    EXPECT_FALSE(column_text_less(x39 + "b", x39 + "a", 39));  // equal over 39 bytes
    // False in both directions means equal, so the 40th byte has no say at this limit.
    EXPECT_FALSE(column_text_less(x39 + "a", x39 + "b", 39));
    EXPECT_TRUE(column_text_less(x39 + "a", x39 + "b", 40));
    EXPECT_TRUE(column_text_less("abc", "abd", 39));
    EXPECT_TRUE(column_text_less("ab", "abc", 39));
    // Shift_JIS lead bytes sort after ASCII.
    EXPECT_TRUE(column_text_less("zzz", "山", 39));
    // The lead byte of "山" is above 0x7F. Compared as signed char it would be negative and sort
    // before "z".
    EXPECT_FALSE(column_text_less("山", "zzz", 39));
}

// Reports a live connection for the first polls; the manager must not hold
// the lock while it waits.
class FadingConnections : public LiveConnections {
public:
    // Mutable because any() is const, atomic because the test's second thread reads it.
    mutable std::atomic<int> polls{0};
    int live_polls = 2;
    // The old value is compared: polls 0 and 1 report a connection, and the third call returns
    // false.
    bool any() const override { return polls++ < live_polls; }
    bool is_bound(const UserRecord&) const override { return false; }
};

TEST_F(UserManagerTest, WaitsUntilNoBrowserIsConnected) {
    FadingConnections connections;
    UserManager manager(config_, connections);
    manager.fill();
    std::atomic<bool> locked_while_waiting{false};
    std::thread other([&] {
        // While the manager waits, another thread can take the lock.
        while (connections.polls.load() == 0) std::this_thread::yield();
        // A single attempt, given back at once so that the manager can take the lock for the
        // deletion.
        if (global_lock().try_lock()) {
            global_lock().unlock();
        } else {
            locked_while_waiting = true;
        }
    });
    DeleteOutcome outcome = manager.delete_rows({0}, [](std::string_view) { return DeleteAnswer::yes; });
    // The thread uses local variables of this test, so it must end before they go away and before
    // the flag is checked.
    other.join();
    // Two polls that saw a connection and the one that ended the wait.
    EXPECT_EQ(connections.polls.load(), 3);
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_FALSE(locked_while_waiting);
}

// Every file under `root`, relative to it.
std::vector<std::string> files_under(const std::filesystem::path& root) {
    std::vector<std::string> files;
    // Folders are listed too, which is why "baba" itself appears in the expected contents of temp.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Directory iteration has no defined order; sorting makes two lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(UserManagerTest, DeletingAUserRemovesEveryFileKeptForIt) {
    ScopedWorkFolder work;  // the home: "temp\<user>" is relative to it
    // The setting uses a backslash, while the removed paths are expected with forward slashes.
    config_.settings.log_folder = dir_ + "\\logs";
    ASSERT_TRUE(make_folder(config_.settings.log_folder.view()));
    // Taken once the log folder exists but before any per-user file does, so this list plus baba's
    // four files is the expected final state.
    const std::vector<std::string> before = files_under(dir_);
    for (const char* user : {"aoki", "baba"}) {
        std::string name(user);
        UserRecord& record = *find_user_by_pop3_user(config_.users, name);
        record.address_book = std::string(kInlineAddressBookLimit + 1, 'a');  // too long to stay inline
        ASSERT_TRUE(save_user(config_, record));
        // Makes sure that saving really moved the address book to its own file; otherwise the
        // deletion would have nothing to remove there.
        ASSERT_TRUE(file_exists(address_book_file_path(location_.user_directory, name)));
        for (const char* extension : {".txl", ".txw", ".txb"}) {
            work.put(dir_ + "/logs/" + name + extension, "Date: 2024/05/06 07:08:09\r\n");
        }
        work.put("temp/" + name + "/photo.jpg", "jpeg");
        work.put("temp/" + name + "/upload-1", "text");
    }
    UserManager manager(config_, no_connections_);
    manager.fill();
    DeleteOutcome outcome = manager.delete_rows({0}, [](std::string_view) { return DeleteAnswer::yes; });

    EXPECT_EQ(outcome.deleted, 1);
    // These four are expected in exactly this order, ahead of everything from the temp folder.
    std::vector<std::string> expected = {dir_ + "/user/aoki.adr", dir_ + "/logs/aoki.txl",
                                         dir_ + "/logs/aoki.txw", dir_ + "/logs/aoki.txb"};
    // Four fixed paths, two temp files and the temp folder make seven. The check stops the test
    // before the iterator arithmetic below could leave the vector.
    ASSERT_GE(outcome.removed_files.size(), expected.size() + 3);
    EXPECT_EQ(std::vector<std::string>(outcome.removed_files.begin(), outcome.removed_files.begin() + 4), expected);
    std::vector<std::string> temp_files(outcome.removed_files.begin() + 4, outcome.removed_files.end() - 1);
    // The order of the files within the temp folder is left open, so they are sorted before
    // comparing.
    std::sort(temp_files.begin(), temp_files.end());
    EXPECT_EQ(temp_files, (std::vector<std::string>{"temp/aoki/photo.jpg", "temp/aoki/upload-1"}));
    // The folder comes last because it has to be empty before it can be removed.
    EXPECT_EQ(outcome.removed_files.back(), "temp/aoki");
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp/aoki"));

    // The other user keeps everything.
    std::vector<std::string> left = before;
    for (const char* kept : {"logs/baba.txb", "logs/baba.txl", "logs/baba.txw", "user/baba.adr"}) {
        left.emplace_back(kept);
    }
    // files_under() returns a sorted list, so the expected one must be sorted too.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files_under(dir_), left);
    EXPECT_EQ(files_under(work.path() / "temp"), (std::vector<std::string>{"baba", "baba/photo.jpg", "baba/upload-1"}));
}

// Reports no live connection, so there is nothing to wait for, but claims the one user whose POP3
// name equals `bound`.
class BoundConnections : public LiveConnections {
public:
    std::string bound;
    bool any() const override { return false; }
    bool is_bound(const UserRecord& user) const override { return user.pop3_user == bound; }
};

TEST_F(UserManagerTest, AUserBoundToAConnectionStays) {
    BoundConnections connections;
    connections.bound = "baba";
    UserManager manager(config_, connections);
    manager.fill();
    DeleteOutcome outcome = manager.delete_rows({0, 1}, [](std::string_view) { return DeleteAnswer::all; });
    // "all" covers both selected rows, yet only aoki is deleted: the bound user is passed over and
    // not counted. chiba was never selected.
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_EQ(pop3_users(), (std::vector<std::string>{"baba", "chiba"}));
}

TEST(CellText, CutsWhatIsTooWideWithDotsAndNeverHalfACharacter) {
    // fit_cell_text() takes a predicate that says whether a text fits. Here the width is simply a
    // number of bytes.
    auto at_most = [](std::size_t width) {
        return [width](std::string_view text) { return text.size() <= width; };
    };
    EXPECT_EQ(fit_cell_text("short", at_most(10)), "short");
    // Eight bytes of room less three for the dots leave five letters.
    EXPECT_EQ(fit_cell_text("abcdefghij", at_most(8)), "abcde...");
    // "山田太郎" is 8 bytes; 6 bytes of room leave one whole character.
    EXPECT_EQ(fit_cell_text("山田太郎", at_most(6)), "山...");
    // 7 bytes: "山" and a lone lead byte of "田" would fit; the lead byte is dropped.
    std::string a_and_kanji = std::string("a") + "山田太郎";
    EXPECT_EQ(fit_cell_text(a_and_kanji, at_most(7)), std::string("a") + "山...");
    // The dots are the shortest result for a text that is cut, even where they are too wide
    // themselves.
    EXPECT_EQ(fit_cell_text("abcdef", at_most(2)), "...");
    // An empty text fits a width of zero, so it gets no dots.
    EXPECT_EQ(fit_cell_text("", at_most(0)), "");
}

}  // namespace
}  // namespace qavo

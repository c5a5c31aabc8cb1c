/*
 * Checks the editing of the shared address book, which is stored as a single text of
 * "name<address>" entries. open() fills the editor's own list, and adding, removing, moving and
 * sorting change that list alone. save() then writes the result to the book file and to
 * config_.shared_book, and the two must agree afterwards. Tests seed both places through
 * write_book before they open an editor.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/shared_address_book.h"
#include "admin/shared_book_editor.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

class SharedBookEditorTest : public AdminHome {
protected:
    std::string book_path() const { return shared_book_file_path(location_.user_directory); }
    // Returns the raw bytes so that separators and brackets are compared exactly. A missing file
    // fails the test here, so tests that expect no file use file_exists instead.
    std::string book_file() const {
        std::string bytes;
        EXPECT_TRUE(read_whole_file(book_path(), bytes));
        return bytes;
    }
    // Writes the file and then loads it into config_, so that both hold the same book before an
    // editor is built. Without the load, config_ would keep its earlier text.
    void write_book(const std::string& text) {
        ASSERT_TRUE(replace_file(book_path(), text));
        load_shared_book(config_);
    }
    // Copies the names into strings, so the result does not depend on the entries after a later
    // edit.
    std::vector<std::string> names(const SharedBookEditor& editor) const {
        std::vector<std::string> result;
        for (const AddressEntry& e : editor.entries()) result.emplace_back(e.name.view());
        return result;
    }
};

TEST_F(SharedBookEditorTest, OpensWithTheEntriesInStoredOrder) {
    // Mixes what the reader must accept: a line break or a comma between entries, a space before
    // the bracket, and an entry without a name.
    write_book("山田 <yamada@example.jp>\r\n<sato@example.jp>,鈴木<suzuki@example.jp>");
    SharedBookEditor editor(config_);
    editor.open();
    ASSERT_EQ(editor.entries().size(), 3u);
    // The space before "<" is dropped from the name, while the address keeps its brackets.
    EXPECT_EQ(editor.entries()[0].name, "山田");
    EXPECT_EQ(editor.entries()[0].address, "<yamada@example.jp>");
    EXPECT_EQ(editor.entries()[1].name, "");
    EXPECT_EQ(editor.entries()[1].address, "<sato@example.jp>");
    EXPECT_EQ(editor.entries()[2].name, "鈴木");
}

TEST_F(SharedBookEditorTest, AddsOnlyAddressesThatPassTheCheck) {
    SharedBookEditor editor(config_);
    editor.open();
    const struct {
        const char* name;
        const char* address;
        bool added;
    } cases[] = {
        {"山田", "yamada@example.jp", true},
        {"", "sato@example.jp", true},
        {"Local", "postmaster", true},       // no "@": a local name
        {"NoDot", "taro@example", false},    // "@" but no "." after it
        {"Empty", "", false},
        {"Blank", "taro @example.jp", false},
        {"Kanji", "山田@example.jp", false},
        {"AfterDot", "taro@example.j#p", true},  // nothing after the "." is examined
    };
    // Counts the accepted rows only. It runs 1, 2, 3, stays at 3 through the four refusals and
    // ends at 4, so a refused address that slipped into the list would show.
    std::size_t expected = 0;
    for (const auto& c : cases) {
        DialogMessage message = editor.add(c.name, c.address);
        if (c.added) {
            EXPECT_FALSE(message) << c.address;
            ++expected;
            // The address is typed bare and the editor adds the brackets, which gives it the same
            // form as entries read from the file.
            EXPECT_EQ(editor.entries().back().address, std::string("<") + c.address + ">");
            EXPECT_EQ(editor.entries().back().name, c.name);
        } else {
            ASSERT_TRUE(message) << c.address;
            EXPECT_STREQ(message.text, "メールアドレスを入力してください");
            EXPECT_STREQ(message.caption_text(), "Qavo Error");
        }
        EXPECT_EQ(editor.entries().size(), expected) << c.address;
    }
    // Nothing is saved before OK.
    EXPECT_FALSE(file_exists(book_path()));
    EXPECT_TRUE(config_.shared_book.empty());
}

TEST_F(SharedBookEditorTest, SavesNameAndBracketedAddressWithCommasBetween) {
    SharedBookEditor editor(config_);
    editor.open();
    // A DialogMessage tests true when there is something to report, so false means that the entry
    // was accepted.
    ASSERT_FALSE(editor.add("山田", "yamada@example.jp"));
    ASSERT_FALSE(editor.add("", "sato@example.jp"));
    ASSERT_TRUE(editor.save());
    // An entry without a name is written as its bracketed address alone, with no space or
    // placeholder before it.
    EXPECT_EQ(book_file(), "山田<yamada@example.jp>,<sato@example.jp>");
    EXPECT_EQ(config_.shared_book, "山田<yamada@example.jp>,<sato@example.jp>");
}

TEST_F(SharedBookEditorTest, ButtonsFollowTheSelection) {
    write_book("A<a@example.jp>,B<b@example.jp>,C<c@example.jp>");
    SharedBookEditor editor(config_);
    editor.open();
    // With entries 0 to 2, up is off at the first and down at the last; kNoEntry and 3, one past
    // the end, turn off everything that needs a selection. add depends only on the address field
    // having text. The address itself is checked later, by add().
    const struct {
        int selected;
        const char* address;
        bool up, down, remove, add;
    } cases[] = {
        {kNoEntry, "", false, false, false, false},
        {kNoEntry, "x", false, false, false, true},
        {0, "", false, true, true, false},
        {1, "", true, true, true, false},
        {2, "x", true, false, true, true},
        {3, "", false, false, false, false},
    };
    for (const auto& c : cases) {
        SharedBookButtons b = editor.buttons(c.selected, c.address);
        EXPECT_EQ(b.up, c.up) << c.selected;
        EXPECT_EQ(b.down, c.down) << c.selected;
        EXPECT_EQ(b.remove, c.remove) << c.selected;
        EXPECT_EQ(b.add, c.add) << c.selected;
    }
}

TEST_F(SharedBookEditorTest, MovesKeepTheEntrySelected) {
    write_book("A<a@example.jp>,B<b@example.jp>,C<c@example.jp>");
    SharedBookEditor editor(config_);
    editor.open();
    // Both moves return the index where the entry now stands, so that the caller can select it
    // again. At either end that is the index passed in, and the list is unchanged.
    EXPECT_EQ(editor.move_up(0), 0);  // the first cannot go up
    EXPECT_EQ(editor.move_down(0), 1);
    EXPECT_EQ(names(editor), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(editor.move_down(1), 2);
    EXPECT_EQ(editor.move_down(2), 2);  // the last cannot go down
    EXPECT_EQ(names(editor), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(editor.move_up(2), 1);
    EXPECT_EQ(names(editor), (std::vector<std::string>{"B", "A", "C"}));
    editor.remove(0);
    EXPECT_EQ(names(editor), (std::vector<std::string>{"A", "C"}));
    // The addresses are already in ascending order, so the sort changes nothing. An index past the
    // end is ignored by the removal that follows.
    editor.sort_by(BookColumn::address);
    editor.remove(5);  // nothing there
    EXPECT_EQ(names(editor), (std::vector<std::string>{"A", "C"}));
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(book_file(), "A<a@example.jp>,C<c@example.jp>");
}

TEST_F(SharedBookEditorTest, SortsByAColumn) {
    write_book("b<z@example.jp>,a<y@example.jp>,C<x@example.jp>");
    SharedBookEditor editor(config_);
    editor.open();
    editor.sort_by(BookColumn::name);
    // Upper case sorts before lower case: "C" is 0x43 and "a" is 0x61, so the order is not
    // alphabetical.
    EXPECT_EQ(names(editor), (std::vector<std::string>{"C", "a", "b"}));
    editor.sort_by(BookColumn::address);
    EXPECT_EQ(names(editor), (std::vector<std::string>{"C", "a", "b"}));
    editor.sort_by(BookColumn::name);
    // Sorting by name and by address gives the same order here, so the sort above proves little
    // alone. This move makes the list a, C, b; only a real sort by x, y, z brings back C, a, b.
    editor.move_down(0);
    editor.sort_by(BookColumn::address);
    EXPECT_EQ(names(editor), (std::vector<std::string>{"C", "a", "b"}));
}

TEST_F(SharedBookEditorTest, DeletingEveryEntryRemovesTheFile) {
    write_book("A<a@example.jp>,B<b@example.jp>");
    SharedBookEditor editor(config_);
    editor.open();
    editor.remove(0);
    // The entries close up after a removal, so index 0 is now B.
    editor.remove(0);
    ASSERT_TRUE(editor.save());
    // Saving an empty list deletes the file instead of leaving an empty one behind.
    EXPECT_FALSE(file_exists(book_path()));
    EXPECT_TRUE(config_.shared_book.empty());
}

TEST_F(SharedBookEditorTest, AnEditorLeftWithoutOkChangesNothing) {
    write_book("A<a@example.jp>,B<b@example.jp>");
    {
        // The inner scope destroys the editor before the checks, so they also cover its
        // destructor. The edits do change its list, from A, B to C, B.
        SharedBookEditor editor(config_);
        editor.open();
        editor.remove(0);
        ASSERT_FALSE(editor.add("C", "c@example.jp"));
        editor.move_up(1);
    }
    EXPECT_EQ(book_file(), "A<a@example.jp>,B<b@example.jp>");
    EXPECT_EQ(config_.shared_book, "A<a@example.jp>,B<b@example.jp>");
}

}  // namespace
}  // namespace qavo

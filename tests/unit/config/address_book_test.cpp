/*
 * Checks how the shared address book passes between its stored text and a list of entries. Reading
 * splits the text into tokens and each token into a name and an address that keeps its angle
 * bracket. Saving joins the entries, writes them to common.adb in the user directory and puts the
 * same text into the configuration. A load gives shared_book back as text, which
 * read_address_entries then splits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/shared_address_book.h"
#include "unit/support/config_fixture.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

AddressEntry entry(std::string_view name, std::string_view address) {
    AddressEntry e;
    e.name = name;
    e.address = address;
    return e;
}

// Commas, CR and LF end a token, and empty tokens give no entry. The name runs to the first "<",
// without the blanks before it, and a run of brackets counts as one. A token with no bracket gets
// a lone "<" as its address.
TEST(AddressEntries, TokensAreSplitIntoNameAndAddressPart) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"山田<yamada@example.jp>", {{"山田", "<yamada@example.jp>"}}},
        {"山田 太郎 \t<y@example.jp>", {{"山田 太郎", "<y@example.jp>"}}},
        {"<a@example.jp>", {{"", "<a@example.jp>"}}},
        {"  <a@example.jp>", {{"", "  <a@example.jp>"}}},  // the token as it stands
        {"name<<<a@example.jp>", {{"name", "<a@example.jp>"}}},
        {"nobracket", {{"nobracket", "<"}}},
        {",,\r\n", {}},
        {"", {}},
        {",\r\nA <a@x.jp>\r\n<b@x.jp>,C<c@x.jp>,",
         {{"A", "<a@x.jp>"}, {"", "<b@x.jp>"}, {"C", "<c@x.jp>"}}},
    };
    for (const Case& c : cases) {
        auto entries = read_address_entries(c.text);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.text;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.entries[i].first) << c.text;
            EXPECT_EQ(entries[i].address, c.entries[i].second) << c.text;
        }
    }
}

// Of the 300 name bytes 259 are kept; the other 41 are dropped together with the address up to the
// comma. The second entry shows that reading resumes at the next token.
TEST(AddressEntries, ATokenIsCutAt259BytesAndTheRestSkipped) {
    std::string text = std::string(300, 'n') + "<a@x.jp>,B<b@x.jp>";
    auto entries = read_address_entries(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name.size(), 259u);
    EXPECT_EQ(entries[0].address, "<");  // the bracket was beyond the cut
    EXPECT_EQ(entries[1].name, "B");
}

TEST_F(ConfigFolder, SharedBookIsSavedAsNamesAndAddressesJoinedByCommas) {
    auto config = fresh();
    const std::string path = location_.user_directory + "\\common.adb";
    ASSERT_TRUE(save_shared_book(*config, {entry("山田", "<yamada@example.jp>"), entry("", "<b@example.jp>")}));
    std::string stored;
    ASSERT_TRUE(read_whole_file(path, stored));
    EXPECT_EQ(stored, "山田<yamada@example.jp>,<b@example.jp>");
    EXPECT_EQ(config->shared_book, stored);
    EXPECT_EQ(mode_of(path), 0600u);

    RecordingHooks hooks;
    EXPECT_EQ(load(hooks)->shared_book, stored);

    // An empty list removes the file instead of leaving an empty one, and loading without the file
    // gives an empty book.
    ASSERT_TRUE(save_shared_book(*config, {}));
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(config->shared_book, "");
    RecordingHooks again;
    EXPECT_EQ(load(again)->shared_book, "");
}

TEST_F(ConfigFolder, HandWrittenSharedBookIsReadAsItsEntries) {
    auto config = fresh();
    ASSERT_TRUE(replace_file(location_.user_directory + "\\common.adb",
                             "Taro Yamada <taro@example.jp>\r\n<hanako@example.jp>\r\n"));
    RecordingHooks hooks;
    auto loaded = load(hooks);
    auto entries = read_address_entries(loaded->shared_book);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Taro Yamada");
    EXPECT_EQ(entries[0].address, "<taro@example.jp>");
    EXPECT_EQ(entries[1].name, "");
    EXPECT_EQ(entries[1].address, "<hanako@example.jp>");
}

// A folder at the .new path blocks the copy that would replace the old file. The call returns
// false, yet shared_book already holds the new text, so memory and file differ afterwards.
TEST_F(ConfigFolder, SharedBookThatCannotBeWrittenIsStillUsedInMemory) {
    auto config = fresh();
    ASSERT_TRUE(save_shared_book(*config, {entry("A", "<a@x.jp>")}));
    const std::string path = location_.user_directory + "\\common.adb";
    ASSERT_TRUE(make_folder(path + ".new"));  // no new copy can be made
    EXPECT_FALSE(save_shared_book(*config, {entry("B", "<b@x.jp>")}));
    EXPECT_EQ(config->shared_book, "B<b@x.jp>");
    std::string stored;
    ASSERT_TRUE(read_whole_file(path, stored));
    EXPECT_EQ(stored, "A<a@x.jp>");  // the old file stays
}

}  // namespace
}  // namespace qavo

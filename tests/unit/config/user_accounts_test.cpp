/*
 * Checks how user accounts move between a Configuration in memory and a settings file made of an
 * 800-byte header followed by one 1600-byte block per user. The ConfigFolder tests change a record
 * or the list, write it with save_user or rewrite_users, and then load a second configuration, so
 * that what they compare has gone through the file. The UserBlock tests build and read single
 * blocks in memory to pin the exact bytes. Address books can sit inside the block or in a separate
 * file, and several tests check that the two places stay in step when a write fails or a book
 * changes its form.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <vector>
#include <string>

#include "config/personal_address_book.h"
#include "config/scrambler.h"
#include "config/user_accounts.h"
#include "unit/support/config_fixture.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

class NobodyBound : public BoundUserCheck {
public:
    bool is_bound(const UserRecord&) const override { return false; }
};

// Treats one record as in use, told apart by its address and not by its contents. A copy with the
// same POP3 name would not count as bound.
class BoundTo : public BoundUserCheck {
public:
    explicit BoundTo(const UserRecord* user) : user_(user) {}
    bool is_bound(const UserRecord& user) const override { return &user == user_; }

private:
    // Borrowed, not owned. Null is allowed and matches no record, because the address of a
    // referenced record is not null.
    const UserRecord* user_;
};

// Copies out the block at a zero-based position. There is no bounds check, so the caller must
// first know that the file holds 800 + 1600 * (position + 1) bytes: position 1 starts at offset
// 2400 and needs a file of 4000 bytes.
UserBlock block_at(const std::string& file, std::size_t position) {
    UserBlock block;
    std::memcpy(block.data(), file.data() + 800 + 1600 * position, 1600);
    return block;
}

// Index of the address-book item in a block, counted from the layout.
std::size_t address_book_index(const UserRecord& u) {
    // Items are laid from the last byte of the block downwards, each with its length in front of
    // its text. Lengths take one byte, except the signature's two, since 499 does not fit in one.
    // With every field at its limit this gives 1599 - 40 - 40 - 40 - 80 - 501 = 898. The book's
    // own length does not enter the sum, so the index stays valid when only the book changes.
    return 1599 - (1 + u.pop3_user.size()) - (1 + u.password.size()) - (1 + u.name.size()) -
           (1 + u.mail_address.size()) - (2 + u.signature.size());
}

// A configuration with a given key and no files behind it (block tests).
void set_block_key(Configuration& config, std::initializer_list<std::uint8_t> key_bytes) {
    std::vector<std::uint8_t> bytes(key_bytes);
    set_key(config.key, bytes.data(), bytes.size());
    config.location.user_directory = "/nonexistent-qavo-user";
}

// Fills the fields to the longest texts these tests use, which leaves the address book the least
// room in the block.
void fill_to_limits(UserRecord& u) {
    u.pop3_user = std::string(39, 'u');
    u.password = std::string(39, 'p');
    u.name = std::string(39, 'n');
    u.mail_address = std::string(79, 'm');
    u.signature = std::string(499, 's');
    u.reserved_text_1 = std::string(7, 'r');
    u.reserved_text_2 = std::string(7, 'R');
    u.quotation = std::string(7, 'q');
}

// --- the list and the file -------------------------------------------------------

TEST_F(ConfigFolder, ThreeUsersMake5600BytesAndDeletingTheSecondLeaves4000) {
    auto config = fresh();
    add_user(*config, "taro");
    add_user(*config, "hanako");
    add_user(*config, "jiro");
    EXPECT_EQ(file_bytes().size(), 5600u);
    EXPECT_EQ(mode_of(location_.settings_file), 0600u);
    // The rewrite below makes the whole file anew, so the header is kept here to show that it is
    // carried over byte for byte.
    std::string header = file_bytes().substr(0, 800);

    // This changes only the list in memory. The file keeps its three blocks until rewrite_users
    // runs.
    EXPECT_TRUE(delete_user(config->users, "hanako", NobodyBound()));
    ASSERT_TRUE(rewrite_users(*config));
    std::string file = file_bytes();
    ASSERT_EQ(file.size(), 4000u);
    EXPECT_EQ(file.substr(0, 800), header);
    // The position must follow the block's new place: "jiro" moves from 2 to 1. A stale position
    // would point past the end of the shorter file.
    EXPECT_EQ(config->users.records[1]->position, 1);
    UserRecord third;
    // Decodes the raw block directly, so a wrong block order shows here without the loader in
    // between.
    ASSERT_EQ(read_user_block(block_at(file, 1), config->key, location_.user_directory, third),
              UserBlockResult::ok);
    EXPECT_EQ(third.pop3_user, "jiro");
    EXPECT_EQ(mode_of(location_.settings_file), 0600u);

    RecordingHooks hooks;
    auto again = load(hooks);
    ASSERT_EQ(user_count(again->users), 2u);
    EXPECT_EQ(again->users.records[0]->pop3_user, "taro");
    EXPECT_EQ(again->users.records[1]->pop3_user, "jiro");
    EXPECT_EQ(again->users.records[1]->position, 1);
}

TEST_F(ConfigFolder, DeleteUserKeepsAUserBoundToALiveConnection) {
    auto config = fresh();
    UserRecord& taro = add_user(*config, "taro");
    add_user(*config, "hanako");
    // The check compares addresses, so this relies on add_user returning a reference to the record
    // in the list itself, and on that record staying put when "hanako" is added.
    EXPECT_FALSE(delete_user(config->users, "taro", BoundTo(&taro)));
    EXPECT_EQ(user_count(config->users), 2u);
    EXPECT_FALSE(delete_user(config->users, "nobody", NobodyBound()));
    EXPECT_FALSE(delete_user(config->users, "Taro", NobodyBound()));  // exact bytes
    EXPECT_EQ(user_count(config->users), 2u);
    // With a null pointer no record counts as bound, so the same deletion now goes through. The
    // reference taro must not be used after this.
    EXPECT_TRUE(delete_user(config->users, "taro", BoundTo(nullptr)));
    ASSERT_EQ(user_count(config->users), 1u);
    EXPECT_EQ(config->users.records[0]->pop3_user, "hanako");
}

TEST_F(ConfigFolder, LookUpsFindTheFirstExactMatch) {
    auto config = fresh();
    add_user(*config, "taro", "山田");
    add_user(*config, "hanako", "山田");
    add_user(*config, "Jiro", "jiro");
    // Pointers are compared, not contents, so the look-up has to return the list's own record and
    // not an equal copy.
    EXPECT_EQ(find_user_by_pop3_user(config->users, "hanako"), config->users.records[1].get());
    EXPECT_EQ(find_user_by_pop3_user(config->users, "jiro"), nullptr);
    // A prefix of a stored name is not a match.
    EXPECT_EQ(find_user_by_pop3_user(config->users, "tar"), nullptr);
    // Two users share this name, and the earlier one in the list wins.
    EXPECT_EQ(find_user_by_name(config->users, "山田"), config->users.records[0].get());
    // The third user's POP3 name and display name differ only in the case of one letter, which
    // shows that each look-up searches its own field and respects case.
    EXPECT_EQ(find_user_by_name(config->users, "jiro"), config->users.records[2].get());
    EXPECT_EQ(find_user_by_name(config->users, "Jiro"), nullptr);
}

TEST_F(ConfigFolder, EveryStoredFieldSurvivesASaveAndALoad) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "ユーザー");
    u.password = "p@ss word";
    u.name = "山田 太郎";
    u.mail_address = "yamada@example.jp";
    u.signature = "--\r\n山田\r\n";
    u.address_book = "山田 <yamada@example.jp>,<b@example.jp>";
    u.reserved_text_1 = "r1";
    u.reserved_text_2 = "r2";
    u.quotation = "> ";
    u.apop_flag = 1;
    u.reserved_number_1 = 7;
    u.reserved_number_2 = 200;
    u.delete_flag = 1;
    u.row_count = 30;
    u.column_count = 200;
    u.header_flag = 0;
    u.cc_flag = 1;
    u.bcc_flag = 1;
    u.jump_flag = 1;
    u.option_reserved_9 = 4;
    u.plain_form = 1;
    u.upload_no = 10;
    u.folding = 1;
    u.save_text = 1;
    u.delete_link = 1;
    // Neighbouring entries get different values, so bytes that were shifted or swapped on the way
    // would be noticed.
    for (std::size_t i = 0; i < u.option_reserved_tail.size(); ++i) u.option_reserved_tail[i] = 0xF0 + i;
    ASSERT_TRUE(save_user(*config, u));

    RecordingHooks hooks;
    auto again = load(hooks);
    ASSERT_EQ(user_count(again->users), 1u);
    const UserRecord& r = *again->users.records[0];
    EXPECT_EQ(r.pop3_user, u.pop3_user.view());
    EXPECT_EQ(r.password, u.password.view());
    EXPECT_EQ(r.name, u.name.view());
    EXPECT_EQ(r.mail_address, u.mail_address.view());
    EXPECT_EQ(r.signature, u.signature.view());
    EXPECT_EQ(r.address_book, u.address_book);
    EXPECT_EQ(r.reserved_text_1, "r1");
    EXPECT_EQ(r.reserved_text_2, "r2");
    EXPECT_EQ(r.quotation, "> ");
    EXPECT_EQ(r.apop_flag, 1);
    EXPECT_EQ(r.reserved_number_1, 7);
    EXPECT_EQ(r.reserved_number_2, 200);
    EXPECT_EQ(r.delete_flag, 1);
    EXPECT_EQ(r.row_count, 30);
    EXPECT_EQ(r.column_count, 200);
    EXPECT_EQ(r.header_flag, 0);
    EXPECT_EQ(r.cc_flag, 1);
    EXPECT_EQ(r.bcc_flag, 1);
    EXPECT_EQ(r.jump_flag, 1);
    // No assignment above touches this field, so the 1 is not a value this test chose.
    EXPECT_EQ(r.option_reserved_7, 1);
    EXPECT_EQ(r.option_reserved_9, 4);
    EXPECT_EQ(r.plain_form, 1);
    EXPECT_EQ(r.upload_no, 10);
    EXPECT_EQ(r.folding, 1);
    EXPECT_EQ(r.save_text, 1);
    EXPECT_EQ(r.delete_link, 1);
    EXPECT_EQ(r.option_reserved_tail, u.option_reserved_tail);
}

TEST_F(ConfigFolder, UploadNumberStoredAsZeroReadsBackAsOne) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    // Zero does not survive the round trip: the loaded record has 1 in its place.
    u.upload_no = 0;
    ASSERT_TRUE(save_user(*config, u));
    RecordingHooks hooks;
    auto again = load(hooks);
    EXPECT_EQ(again->users.records[0]->upload_no, 1);
}

TEST_F(ConfigFolder, SaveUserNeverCreatesTheSettingsFile) {
    Configuration config;
    // Sets up a configuration while no settings file exists yet, so save_user has no file to put
    // the block into and must report failure.
    begin_first_run(config, location_, environment());
    UserRecord user;
    user.pop3_user = "taro";
    EXPECT_FALSE(save_user(config, user));
    EXPECT_FALSE(file_exists(location_.settings_file));
}

TEST_F(ConfigFolder, RewriteNeverTruncatesTheOldFileFirst) {
    auto config = fresh();
    add_user(*config, "taro");
    add_user(*config, "hanako");
    std::string before = file_bytes();
    // The new copy cannot be made beside the file: the rewrite fails, and
    // the old file must still hold every account.
    ASSERT_TRUE(make_folder(location_.settings_file + ".new"));
    // The deletion in memory succeeds although the rewrite after it cannot, so from here on the
    // list holds one user and the file still two.
    ASSERT_TRUE(delete_user(config->users, "taro", NobodyBound()));
    EXPECT_FALSE(rewrite_users(*config));
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(ConfigFolder, RewriteLetsTheDialogRunAfterEachUser) {
    auto config = fresh();
    add_user(*config, "a");
    add_user(*config, "b");
    add_user(*config, "c");
    int calls = 0;
    // The callback runs once per user written, so three users give three calls.
    EXPECT_TRUE(rewrite_users(*config, [&calls] { ++calls; }));
    EXPECT_EQ(calls, 3);
}

// --- broken blocks ----------------------------------------------------------------

TEST_F(ConfigFolder, BrokenBlocksAreReportedDroppedAndTheFileRewritten) {
    struct Case {
        const char* what;
        // Counted downwards from the block's last byte. The name length is at 1 + 6 + 1 + 13 = 21,
        // which is block index 1578, and the signature's high byte is at 45, index 1554.
        std::size_t offset_in_block;  // which length byte to spoil, from U[1599]
        // Length bytes are stored unscrambled, so a plain value can be put in. 40 and 45 exceed
        // the 39 bytes used as the limit for these fields, and a high byte of 2 means at least
        // 512, above the signature's 499.
        std::uint8_t value;
        const char* message;
    } cases[] = {
        // The POP3 user name's own length: the user is known only by number.
        {"pop3_user length", 0, 40, "2 番目のユーザーのデータが壊れています。\n削除します。"},
        // The name's length (after pop3_user "hanako" and its password).
        {"name length", 1 + 6 + 1 + 13, 45, "ユーザー hanako のデータが壊れています。\n削除します。"},
        // The signature length's high byte: 512 bytes.
        {"signature length", 1 + 6 + 1 + 13 + 1 + 4 + 1 + 17 + 1, 2, "ユーザー hanako のデータが壊れています。\n削除します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = fresh();
        add_user(*config, "taro");
        add_user(*config, "hanako");  // password "secret-hanako", name "Name", address "hanako@example.jp"
        add_user(*config, "jiro");
        std::string bytes = file_bytes();
        // The second block starts at 800 + 1600 = 2400 and its last byte is at 3999. For the name
        // length the spoiled byte is therefore at 3999 - 21 = 3978.
        bytes[800 + 1600 + 1599 - c.offset_in_block] = static_cast<char>(c.value);
        write_file(bytes);

        RecordingHooks hooks;
        auto again = load(hooks);
        ASSERT_EQ(hooks.messages.size(), 1u);
        EXPECT_EQ(hooks.messages[0].first, MessageCaption::error);
        EXPECT_EQ(hooks.messages[0].second, c.message);
        ASSERT_EQ(user_count(again->users), 2u);
        // The user after the broken one must survive and move up, in the list as well as in its
        // stored position.
        EXPECT_EQ(again->users.records[1]->pop3_user, "jiro");
        EXPECT_EQ(again->users.records[1]->position, 1);
        // Loading alone has already shortened the file from 5600 to 4000 bytes; the test itself
        // calls no rewrite.
        EXPECT_EQ(file_bytes().size(), 4000u);
        EXPECT_EQ(file_bytes().substr(0, 800), bytes.substr(0, 800));

        // A second load shows that the repair reached the file. If the broken block were still
        // there, the user would get the same message at every start.
        RecordingHooks next_start;
        auto third = load(next_start);
        EXPECT_TRUE(next_start.messages.empty());
        EXPECT_EQ(user_count(third->users), 2u);
    }
}

TEST_F(ConfigFolder, ATruncatedLastBlockIsIgnoredAndTheFileKept) {
    auto config = fresh();
    add_user(*config, "taro");
    // One byte short of a whole block. The file has 800 + 1600 + 1599 = 3999 bytes, so only one
    // complete user block can be read.
    std::string bytes = file_bytes() + std::string(1599, '\x11');
    write_file(bytes);
    RecordingHooks hooks;
    auto again = load(hooks);
    EXPECT_TRUE(hooks.messages.empty());
    EXPECT_EQ(user_count(again->users), 1u);
    // An incomplete tail, unlike a broken block, does not cause a rewrite, so the stray bytes stay
    // as they were.
    EXPECT_EQ(file_bytes(), bytes);
}

TEST(UserBlock, ItemsRunningPastTheBlockMakeItBrokenNotARead) {
    // Every length at its most and an inline address book length of 1000:
    // the items would need more than 1600 bytes.
    Configuration config;
    set_block_key(config, {1, 2, 3, 4, 5, 6, 7, 8, 0x77});
    UserRecord u;
    fill_to_limits(u);
    UserBlock block;
    build_user_block(config, u, block);  // the book is empty: the one-byte form
    // With all fields at their limits this is 898. The two length bytes take 898 and 897 and the
    // text would start at 896, so 1000 bytes would run down to index -103. The reader has to
    // notice this before it copies anything.
    std::size_t i = address_book_index(u);
    // The low byte is at the higher index: 1000 is 0x03E8, so 0xE8 goes here and 0x03 one place
    // below.
    block[i] = 1000 & 0xFF;
    block[i - 1] = 1000 >> 8;
    UserRecord read;
    EXPECT_EQ(read_user_block(block, config.key, "/nonexistent", read), UserBlockResult::broken);

    block[i] = 0xE9;  // 1001 bytes inline is more than any block holds
    block[i - 1] = 0x03;
    UserRecord again;
    EXPECT_EQ(read_user_block(block, config.key, "/nonexistent", again), UserBlockResult::broken);
}

// --- scrambling ---------------------------------------------------------------

TEST(UserBlock, ItemsAreScrambledWithTheRollingXor) {
    // The step is the XOR of the bytes of the POP3 name; "taro" gives 0x08. A step of 0 would put
    // the same mask on every byte and 0x80 would only alternate between two masks, so those two
    // results are replaced by other steps.
    struct Case {
        const char* pop3_user;
        std::uint8_t step;  // the step the mask uses
    } cases[] = {
        {"taro", 't' ^ 'a' ^ 'r' ^ 'o'},
        {"aa", 0x5A},            // XOR 0: the fallback
        {"p\xF0", 0x3B},         // XOR 0x80: its substitute
    };
    for (const Case& c : cases) {
        Configuration config;
        set_block_key(config, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01});
        // The key byte is the XOR of all key bytes, here 0x01.
        std::uint8_t kb = 0x10 ^ 0x20 ^ 0x30 ^ 0x40 ^ 0x50 ^ 0x60 ^ 0x70 ^ 0x01;
        ASSERT_EQ(config.key.key_byte, kb);
        UserRecord u;
        u.pop3_user = c.pop3_user;
        u.password = "0123456789";
        UserBlock block;
        build_user_block(config, u, block);
        std::size_t n = u.pop3_user.size();
        EXPECT_EQ(block[1599], n);
        // The name is masked with the key byte alone, without a step, because the reader must
        // recover the name before it can work out the step. The & 0xFF is needed where char is
        // signed, since 0xF0 would otherwise compare as a negative number.
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(block[1598 - j] ^ kb, u.pop3_user.c_str()[j] & 0xFF);
        // Index of the password's length byte, just below the name's text: 1594 for "taro".
        std::size_t p = 1598 - n;
        EXPECT_EQ(block[p], 10);
        for (std::size_t j = 0; j < 10; ++j) {
            // The mask starts at the key byte and grows by the step for each byte, modulo 256. For
            // "taro" it runs 1, 9, 17; for "aa" the fourth mask is 1 + 3 * 90 = 271, which wraps
            // to 15.
            std::uint8_t mask = static_cast<std::uint8_t>(kb + j * c.step);
            EXPECT_EQ(block[p - 1 - j] ^ mask, '0' + j) << c.pop3_user << " byte " << j;
        }
        UserRecord read;
        ASSERT_EQ(read_user_block(block, config.key, "/nonexistent", read), UserBlockResult::ok);
        EXPECT_EQ(read.password, "0123456789");
    }
}

TEST(UserBlock, UsersWithTheSameStepByteStillGetTheirOwnBlocks) {
    Configuration config;
    set_block_key(config, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0xAB});
    UserRecord a, b;
    a.pop3_user = "ab";
    b.pop3_user = "ba";
    // XOR ignores the order of the bytes, so both names give the step 3 and their items are
    // scrambled with the same masks.
    ASSERT_EQ(step_byte_of("ab"), step_byte_of("ba"));
    for (UserRecord* u : {&a, &b}) {
        u->password = "same password";
        u->name = std::string(u->pop3_user.view()) + " san";
        set_new_user_options(*u);
    }
    UserBlock ba, bb;
    build_user_block(config, a, ba);
    build_user_block(config, b, bb);
    // The first byte of the name's text, masked with the same key byte in both blocks, so 'a' and
    // 'b' must still differ.
    EXPECT_NE(ba[1598], bb[1598]);
    UserRecord ra, rb;
    ASSERT_EQ(read_user_block(ba, config.key, "/nonexistent", ra), UserBlockResult::ok);
    ASSERT_EQ(read_user_block(bb, config.key, "/nonexistent", rb), UserBlockResult::ok);
    EXPECT_EQ(ra.pop3_user, "ab");
    EXPECT_EQ(rb.pop3_user, "ba");
    EXPECT_EQ(ra.name, "ab san");
    EXPECT_EQ(rb.name, "ba san");
}

// --- the address book's three forms --------------------------------------------

TEST_F(ConfigFolder, AddressBookOf1000BytesIsInlineAnd1001GoesToTheFile) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    const std::string adr = adr_path("taro");

    // One byte over the longest inline book, so it has to go to the user's own file.
    u.address_book = std::string(1001, 'x');
    ASSERT_TRUE(save_user(*config, u));
    std::string stored;
    ASSERT_TRUE(read_whole_file(adr, stored));
    EXPECT_EQ(stored, u.address_book);
    EXPECT_EQ(mode_of(adr), 0600u);
    UserBlock block = block_at(file_bytes(), 0);
    std::size_t i = address_book_index(u);
    // The mark for a book kept in a file: length 1, high byte 0, and a stored text byte of 0. A
    // real one-byte book must therefore not scramble to 0.
    EXPECT_EQ(block[i], 1);
    EXPECT_EQ(block[i - 1], 0);
    EXPECT_EQ(block[i - 2], 0);
    RecordingHooks hooks;
    EXPECT_EQ(load(hooks)->users.records[0]->address_book, u.address_book);

    u.address_book = std::string(1000, 'y');
    ASSERT_TRUE(save_user(*config, u));
    EXPECT_FALSE(file_exists(adr));  // the old file goes
    block = block_at(file_bytes(), 0);
    // The inline form holds the true length, low byte first: 0xE8 here and 3 below it. The index i
    // is still right because only the book has changed.
    EXPECT_EQ(block[i], 1000 & 0xFF);
    EXPECT_EQ(block[i - 1], 1000 >> 8);
    RecordingHooks again;
    EXPECT_EQ(load(again)->users.records[0]->address_book, u.address_book);
}

TEST_F(ConfigFolder, ABookThatFitsOnlyWithShortFieldsIsInlineOnlyThen) {
    struct Case {
        bool fields_at_limits;
        AddressBookForm form;
    } cases[] = {{true, AddressBookForm::file}, {false, AddressBookForm::inline_text}};
    for (const Case& c : cases) {
        auto config = fresh();
        UserRecord& u = add_user(*config, "u");
        if (c.fields_at_limits) fill_to_limits(u);
        // Both cases carry the long signature, so the other fields alone decide. At the limits the
        // book's length starts at index 898, too low for 1000 bytes of text below it.
        u.signature = std::string(499, 's');
        u.address_book = std::string(1000, 'b');
        EXPECT_EQ(address_book_form(u, config->key.key_byte), c.form);
        ASSERT_TRUE(save_user(*config, u));
        // The path is built from the record's current name, since fill_to_limits has replaced "u"
        // with 39 letters.
        EXPECT_EQ(file_exists(adr_path(u.pop3_user.c_str())), c.form == AddressBookForm::file);
        RecordingHooks hooks;
        auto again = load(hooks);
        EXPECT_TRUE(hooks.messages.empty());
        EXPECT_EQ(again->users.records[0]->address_book, u.address_book);
        EXPECT_EQ(again->users.records[0]->signature, u.signature.view());
    }
}

TEST_F(ConfigFolder, ABookLeavingItsFileKeepsTheFileWhileTheSettingsFileStillNamesIt) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    const std::string old_book(2000, 'z');
    u.address_book = old_book;
    ASSERT_TRUE(save_user(*config, u));
    // The settings file cannot be written now: its work file's name is taken by a folder.
    ASSERT_TRUE(make_folder(location_.settings_file + ".new"));
    // Covers both ways a book can leave its file: becoming inline, and becoming empty.
    for (const std::string& book : {std::string("short"), std::string()}) {
        u.address_book = book;
        EXPECT_FALSE(save_user(*config, u));
        EXPECT_FALSE(rewrite_users(*config, nullptr));
        // The old book's file may go only after the new settings file is in place. The settings
        // file still carries the mark that points to it, so deleting it earlier would lose the
        // book although the save failed.
        EXPECT_TRUE(file_exists(adr_path("taro"))) << book;
        RecordingHooks hooks;
        EXPECT_EQ(load(hooks)->users.records[0]->address_book, old_book) << book;
    }
}

TEST_F(ConfigFolder, NoAddressBookDeletesAnOldFile) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    u.address_book = std::string(2000, 'z');
    ASSERT_TRUE(save_user(*config, u));
    ASSERT_TRUE(file_exists(adr_path("taro")));
    u.address_book.clear();
    ASSERT_TRUE(save_user(*config, u));
    EXPECT_FALSE(file_exists(adr_path("taro")));
    UserBlock block = block_at(file_bytes(), 0);
    // An empty book is a single zero length byte, different from the mark for a book in a file.
    EXPECT_EQ(block[address_book_index(u)], 0);
    RecordingHooks hooks;
    EXPECT_EQ(load(hooks)->users.records[0]->address_book, "");
}

TEST_F(ConfigFolder, AMissingAddressBookFileMeansNoBook) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    u.address_book = std::string(1500, 'z');
    ASSERT_TRUE(save_user(*config, u));
    // The block still says that the book is in a file, but the file is gone. The user must load
    // with an empty book and without a message, not be dropped as broken.
    ASSERT_TRUE(remove_file(adr_path("taro")));
    RecordingHooks hooks;
    auto again = load(hooks);
    EXPECT_TRUE(hooks.messages.empty());
    ASSERT_EQ(user_count(again->users), 1u);
    EXPECT_EQ(again->users.records[0]->address_book, "");
}

TEST_F(ConfigFolder, AOneByteBookThatWouldScrambleToZeroGoesToTheFile) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    // The first byte of an item is masked with the key byte alone, so this byte would be stored as
    // 0. Inline it would read 1, 0, 0, which is the mark for a book in a file, so it has to be
    // written to the file instead.
    u.address_book = std::string(1, static_cast<char>(config->key.key_byte));
    EXPECT_EQ(address_book_form(u, config->key.key_byte), AddressBookForm::file);
    ASSERT_TRUE(save_user(*config, u));
    RecordingHooks hooks;
    EXPECT_EQ(load(hooks)->users.records[0]->address_book, u.address_book);

    // One bit away from the key byte: it is stored as 1, cannot be taken for the mark, and stays
    // inline.
    u.address_book = std::string(1, static_cast<char>(config->key.key_byte ^ 1));
    EXPECT_EQ(address_book_form(u, config->key.key_byte), AddressBookForm::inline_text);
    ASSERT_TRUE(save_user(*config, u));
    RecordingHooks again;
    EXPECT_EQ(load(again)->users.records[0]->address_book, u.address_book);
}

TEST_F(ConfigFolder, TheUserFolderIsMadeWithMode0700WhenABookNeedsIt) {
    auto config = fresh();
    UserRecord& u = add_user(*config, "taro");
    // rmdir removes only an empty folder, so the assertion also makes sure the folder is really
    // gone before the save has to create it.
    ASSERT_EQ(rmdir(to_os_path(location_.user_directory).c_str()), 0);
    u.address_book = std::string(3000, 'q');
    ASSERT_TRUE(save_user(*config, u));
    EXPECT_EQ(mode_of(location_.user_directory), 0700u);
    EXPECT_EQ(mode_of(adr_path("taro")), 0600u);
}

TEST_F(ConfigFolder, ANameThatCannotNameAFileNeverReachesTheFileSystem) {
    // A record read from an old file may carry such a name.
    auto config = fresh();
    // Joined to the user folder, this name would lead one level up, which is where the check for
    // escape.adr looks.
    UserRecord& u = add_user(*config, "../escape");
    u.address_book = std::string(1200, 'e');
    EXPECT_FALSE(save_user(*config, u));  // the book has nowhere to go
    EXPECT_FALSE(file_exists(dir_ + "/escape.adr"));
    u.address_book = "short";
    EXPECT_TRUE(save_user(*config, u));   // inline is fine
    RecordingHooks hooks;
    EXPECT_EQ(load(hooks)->users.records[0]->address_book, "short");
}

// --- names that cannot be file names -------------------------------------------

TEST(Pop3UserName, RefusedWhenItCannotBePartOfAFileName) {
    // In Shift_JIS 0x5C, the backslash, can be the second byte of a character, but '/' and ':'
    // cannot, so they count as separators even after the lead byte 0x83. In the last entry a
    // second backslash follows the pair 0x83 0x5C and is refused. Only "." and ".." are special as
    // whole names; "..." and ".taro" are usable, and so is the empty name.
    struct Case {
        const char* name;
        bool usable;
    } cases[] = {
        {"taro", true},     {"taro.yamada", true}, {"...", true},      {".taro", true},
        {"", true},         {"a\\b", false},       {"\\", false},      {"a/b", false},
        {"/", false},       {"a:b", false},        {":", false},       {".", false},
        {"..", false},      {"ソ", true},          {"表示", true},     {"\x83/", false},
        {"\x83:", false},   {"a\\", false},        {"\x83\x5C\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pop3_user_usable_as_file_name(c.name), c.usable) << c.name;
    }
    // The messages have to show the user what is refused: the backslash in one, the ".." name in
    // the other.
    EXPECT_NE(std::string(kRefusedPop3UserMessage).find('\\'), std::string::npos);
    EXPECT_NE(std::string(kRefusedPop3UserMessageEnglish).find(".."), std::string::npos);
}

}  // namespace
}  // namespace qavo

// The list cache as a chain: appending, finding, removing, discarding, the
// read marks and the delete-link check.
#include "mail/mail_list_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/user_record.h"

namespace qavo {
namespace {

// Follows the chain from its first entry, so the result shows the links themselves and not the
// stored count. A user without a cache and one with an empty cache both give an empty vector.
std::vector<int> numbers(const UserRecord& user) {
    std::vector<int> found;
    if (user.list_cache) {
        for (const MailListEntry* e = user.list_cache->first; e != nullptr; e = e->next) {
            found.push_back(e->number);
        }
    }
    return found;
}

void fill(UserRecord& user, int count) {
    for (int n = 1; n <= count; ++n) {
        // Sizes of 100, 200 and so on identify an entry by its origin even after its number has
        // been changed.
        append_list_entry(user, n, 100 * n);
    }
}

TEST(MailListCache, AUserWithoutCacheHasNoEntries) {
    UserRecord user;
    EXPECT_EQ(list_cache_count(user), 0u);
    EXPECT_EQ(find_list_entry(user, 1), nullptr);
    remove_list_entry(user, 1);
    discard_list_cache(user);
    clear_read_marks(user);
    mark_list_entry_read(user, 1, 1);
    EXPECT_FALSE(listed_message_matches(user, 1, ""));
    // None of the calls above may create a cache as a side effect; appending is what brings one
    // into being.
    EXPECT_FALSE(user.list_cache);
}

TEST(MailListCache, AppendedEntriesKeepServerOrderAndNeedHeaders) {
    UserRecord user;
    fill(user, 3);
    EXPECT_EQ(list_cache_count(user), 3u);
    EXPECT_EQ(numbers(user), (std::vector<int>{1, 2, 3}));
    for (int n = 1; n <= 3; ++n) {
        MailListEntry* entry = find_list_entry(user, n);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->size, 100 * n);
        // A new entry has just its number and size. The mark records that subject, date and sender
        // are still to be filled in.
        EXPECT_EQ(entry->needs_headers, 1);
        EXPECT_EQ(entry->read_mark, 0);
        EXPECT_TRUE(entry->subject.empty() && entry->date.empty() && entry->from.empty());
    }
    EXPECT_EQ(find_list_entry(user, 4), nullptr);
}

TEST(MailListCache, FindWorksInAnyOrder) {
    UserRecord user;
    fill(user, 6);
    // The order mixes steps forward, steps back and a repeat. Going from 6 to 1 fails if a search
    // only continues from the entry found last, and the second 2 asks for that very entry.
    for (int n : {6, 1, 3, 2, 2, 5, 4, 6}) {
        MailListEntry* entry = find_list_entry(user, n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->number, n);
    }
}

// A message's entry takes its row's position as its number; a number above
// every one the chain holds is missing without a walk, and a renumbered
// entry is still found under its new number, higher or lower.
TEST(MailListCache, RenumberedEntriesAreFoundAndNumbersAboveAllAreMissing) {
    UserRecord user;
    fill(user, 4);
    set_entry_number(user, *find_list_entry(user, 1), 9);
    // Numbers need not be unique: the chain goes from 1, 2, 3, 4 to 9, 2, 3, 4 and then to 9, 2,
    // 3, 2. Renumbering neither moves an entry nor replaces the one that already has the number.
    set_entry_number(user, *find_list_entry(user, 4), 2);
    EXPECT_EQ(numbers(user), (std::vector<int>{9, 2, 3, 2}));
    ASSERT_NE(find_list_entry(user, 9), nullptr);
    // Size 100 shows that this is the former entry 1, still at the head of the chain.
    EXPECT_EQ(find_list_entry(user, 9)->size, 100);
    // 4 lies below the highest number, 9, so it takes a walk to learn that no entry has it any
    // more; 10 lies above and is missing at once.
    EXPECT_EQ(find_list_entry(user, 4), nullptr);
    EXPECT_EQ(find_list_entry(user, 10), nullptr);
    discard_list_cache(user);
    append_list_entry(user, 1, 5);
    EXPECT_EQ(find_list_entry(user, 9), nullptr);
    EXPECT_NE(find_list_entry(user, 1), nullptr);
}

TEST(MailListCache, RemovingFirstMiddleAndLastKeepsTheChain) {
    struct Case {
        std::vector<int> removed;
        std::vector<int> left;
    };
    // Removing 5, or all five from the back, also takes away the end of the chain, and 9 names no
    // entry and must change nothing.
    const Case cases[] = {
        {{1}, {2, 3, 4, 5}},     {{3}, {1, 2, 4, 5}},      {{5}, {1, 2, 3, 4}},
        {{2, 3}, {1, 4, 5}},     {{5, 4, 3, 2, 1}, {}},    {{9}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        UserRecord user;
    fill(user, 5);
        for (int n : c.removed) {
            find_list_entry(user, n);  // the recent-entry hint points at it
            remove_list_entry(user, n);
        }
        EXPECT_EQ(numbers(user), c.left);
        EXPECT_EQ(list_cache_count(user), c.left.size());
        // The removed entry was the one found last, so these searches fail if the hint still leads
        // to it.
        for (int n : c.left) {
            EXPECT_NE(find_list_entry(user, n), nullptr) << n;
        }
        // Appending after removals goes to the end of what is left.
        append_list_entry(user, 7, 1);
        // This shows that the end of the chain was kept up to date: after removing 5 the chain
        // must read 1, 2, 3, 4, 7, and after removing everything just 7.
        std::vector<int> expected = c.left;
        expected.push_back(7);
        EXPECT_EQ(numbers(user), expected);
    }
}

TEST(MailListCache, DiscardEmptiesTheCacheForANewStart) {
    UserRecord user;
    fill(user, 4);
    discard_list_cache(user);
    EXPECT_EQ(list_cache_count(user), 0u);
    EXPECT_EQ(find_list_entry(user, 1), nullptr);
    // Numbering can start at 1 again, and the new entry must not be linked to anything from the
    // discarded chain.
    append_list_entry(user, 1, 10);
    EXPECT_EQ(numbers(user), (std::vector<int>{1}));
}

TEST(MailListCache, ReadMarks) {
    UserRecord user;
    fill(user, 3);
    mark_list_entry_read(user, 0, 2);  // read mail is not being marked
    EXPECT_EQ(entry_read_mark(*find_list_entry(user, 2)), 0);
    mark_list_entry_read(user, 1, 2);
    // No entry has number 9, so this call is ignored and marks no other entry.
    mark_list_entry_read(user, 1, 9);
    EXPECT_EQ(entry_read_mark(*find_list_entry(user, 2)), 1);
    EXPECT_EQ(entry_read_mark(*find_list_entry(user, 1)), 0);
    clear_read_marks(user);
    EXPECT_EQ(entry_read_mark(*find_list_entry(user, 2)), 0);
}

TEST(MailListCache, AnotherMessageAtTheSamePlaceLosesTheReadMark) {
    UserRecord user;
    fill(user, 1);
    MailListEntry& entry = *find_list_entry(user, 1);
    set_entry_message_id(entry, "<a@x>");
    // Set after the first identifier is stored, because storing one that differs from the entry's
    // current identifier clears the mark. Storing the same one again, as next, leaves it alone.
    entry.read_mark = 1;
    set_entry_message_id(entry, "<a@x>");
    EXPECT_EQ(entry.read_mark, 1);
    set_entry_message_id(entry, "<b@x>");
    EXPECT_EQ(entry.read_mark, 0);
    EXPECT_EQ(entry.message_id.view(), "<b@x>");
}

TEST(MailListCache, DeleteLinkCheck) {
    UserRecord user;
    fill(user, 3);
    // Only entry 2 gets an identifier; entry 3 stays without one to show that the check then rests
    // on the number alone.
    set_entry_message_id(*find_list_entry(user, 2), "<m2@example.test>");
    struct Case {
        int number;
        const char* identifier;
        bool matches;
    };
    // The stored identifier has to match the start of the given text, so a trailing comma does no
    // harm, while a text that breaks off after "tes" cannot contain all of it.
    const Case cases[] = {
        {2, "<m2@example.test>", true},
        {2, "<m2@example.test>,", true},   // the id begins the text
        {2, "<m2@example.tes", false},     // shorter than the id
        {2, "<m3@example.test>", false},
        {3, "<m2@example.test>", true},    // entry 3 has no Message-Id: any text
        {3, "", true},
        {4, "", false},                     // no such entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed_message_matches(user, c.number, c.identifier), c.matches) << c.number << " " << c.identifier;
    }
    // The identifier moves with the entry to number 5. Number 2 then has no entry, so the same
    // identifier no longer matches there.
    set_entry_number(user, *find_list_entry(user, 2), 5);
    EXPECT_TRUE(listed_message_matches(user, 5, "<m2@example.test>"));
    EXPECT_FALSE(listed_message_matches(user, 2, "<m2@example.test>"));
}

}  // namespace
}  // namespace qavo

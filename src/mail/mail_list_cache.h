// The user's cached mail list: what the last list page showed, one entry
// per message in the server's order. A later list fetches headers (TOP)
// only for messages that are new or whose size changed; when nothing
// changed the whole page comes from the cache.
//
// The chain is built and changed only by the POP3 session that holds the
// user's busy flag. Other threads look into it too (the delete-link check
// of the request dispatcher, the read marks of the settings page), so every
// change of the chain, of an entry's number or Message-Id and of a read
// mark happens under the GlobalLock, and so do those looks. An entry's
// texts are written and read only by the session holding the busy flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/fixed_text.h"

namespace qavo {

struct UserRecord;

struct MailListEntry {
    MailListEntry* next = nullptr;
    // The message's number in the running session while it is fetched; once
    // its row is written, the row's position, which is the number the
    // message has in the next session.
    std::int32_t number = 0;
    std::int32_t size = 0;          // from the LIST reply
    std::int32_t read_mark = 0;     // 1: shown while read mail is marked
    std::int16_t mime_kind = 0;     // kind of the top-level Content-Type
    std::int32_t needs_headers = 0; // 1: fetch the headers with TOP
    FixedText<300> subject;         // decoded
    FixedText<300> date;            // as it stood in the header
    FixedText<300> from;            // decoded
    FixedText<300> message_id;
};

struct MailListCache {
    MailListCache() = default;
    MailListCache(const MailListCache&) = delete;
    MailListCache& operator=(const MailListCache&) = delete;
    ~MailListCache();

    MailListEntry* first = nullptr;
    MailListEntry* last = nullptr;
    std::size_t count = 0;
    // The entry found or appended last: LIST numbers come in ascending order,
    // so the next one is usually right behind it.
    MailListEntry* recent = nullptr;
    // No entry has a higher number: a number above it (each new message of
    // a LIST) is known to be missing without a walk of the chain.
    std::int32_t highest_number = 0;
};

// Number of entries; 0 when the user has no cache.
std::size_t list_cache_count(const UserRecord& user);

// Frees every entry (the cache stays, empty).
void discard_list_cache(UserRecord& user);

// Removes and frees the entry with this number, if there is one.
void remove_list_entry(UserRecord& user, std::int32_t number);

// The entry with this number, or nullptr.
MailListEntry* find_list_entry(UserRecord& user, std::int32_t number);

// Appends a new entry (zero-filled, needs-headers set) at the end of the
// chain, making the cache when the user has none. nullptr when no memory is
// left.
MailListEntry* append_list_entry(UserRecord& user, std::int32_t number, std::int32_t size);

// Under the GlobalLock: changes of an entry's number and of its identity.
void set_entry_number(UserRecord& user, MailListEntry& entry, std::int32_t number);
// Stores the message's Message-Id and clears the read mark when another
// message now has the entry's place.
void set_entry_message_id(MailListEntry& entry, std::string_view message_id);
std::int32_t entry_read_mark(const MailListEntry& entry);

// For the message view: when `flag` is 1, the entry with this number is
// marked as read.
void mark_list_entry_read(UserRecord& user, int flag, std::int32_t number);

// For the settings page: every read mark goes.
void clear_read_marks(UserRecord& user);

// The delete-link check: true when the cache holds an entry with this
// number whose Message-Id is a prefix of `identifier` (an empty Message-Id
// matches any identifier).
bool listed_message_matches(const UserRecord& user, int number, const char* identifier);

}  // namespace qavo

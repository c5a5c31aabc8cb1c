/*
 * Keeps the list of a user's messages as a singly linked chain in the user record, made when the
 * first entry is appended. Lookups by number go through find_in, which remembers the last hit in
 * `recent` and uses `highest_number` to turn away numbers that cannot be there. The functions that
 * link, unlink or alter entries do so under the global lock, and they must keep `first`, `last`,
 * `recent` and `count` in step.
 */
#include "mail/mail_list_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/global_lock.h"
#include "config/user_record.h"

namespace qavo {

namespace {

void free_chain(MailListEntry* entry) {
    while (entry != nullptr) {
        MailListEntry* next = entry->next;
        delete entry;
        entry = next;
    }
}

MailListEntry* find_in(MailListCache& cache, std::int32_t number) {
    // highest_number is an upper bound, not always a number in the chain: removing an entry does
    // not lower it.
    if (number > cache.highest_number) {
        return nullptr;
    }
    if (cache.recent != nullptr) {
        if (cache.recent->number == number) {
            return cache.recent;
        }
        // A caller that goes through the messages in order finds each at the entry after the last
        // hit, without a walk from the start.
        if (cache.recent->next != nullptr && cache.recent->next->number == number) {
            return cache.recent = cache.recent->next;
        }
    }
    for (MailListEntry* entry = cache.first; entry != nullptr; entry = entry->next) {
        if (entry->number == number) {
            return cache.recent = entry;
        }
    }
    return nullptr;
}

// The user's cache, made when missing; nullptr when no memory is left.
MailListCache* cache_of(UserRecord& user) {
    if (!user.list_cache) {
        MailListCache* made = new (std::nothrow) MailListCache;
        if (made == nullptr) {
            return nullptr;
        }
        // The allocation is done before the lock is taken; only putting the cache into the record
        // needs it.
        GlobalLockGuard guard(global_lock());
        user.list_cache.reset(made);
    }
    return user.list_cache.get();
}

}  // namespace

MailListCache::~MailListCache() { free_chain(first); }

std::size_t list_cache_count(const UserRecord& user) {
    return user.list_cache ? user.list_cache->count : 0;
}

void discard_list_cache(UserRecord& user) {
    if (!user.list_cache) {
        return;
    }
    GlobalLockGuard guard(global_lock());
    MailListCache& cache = *user.list_cache;
    free_chain(cache.first);
    // The cache object itself stays for reuse, so each pointer into the freed chain has to be
    // reset.
    cache.first = cache.last = cache.recent = nullptr;
    cache.count = 0;
    cache.highest_number = 0;
}

void remove_list_entry(UserRecord& user, std::int32_t number) {
    if (!user.list_cache) {
        return;
    }
    GlobalLockGuard guard(global_lock());
    MailListCache& cache = *user.list_cache;
    MailListEntry* previous = nullptr;
    for (MailListEntry* entry = cache.first; entry != nullptr; previous = entry, entry = entry->next) {
        if (entry->number != number) {
            continue;
        }
        (previous == nullptr ? cache.first : previous->next) = entry->next;
        // When the only entry goes, previous is nullptr, and so both ends of the chain become
        // empty.
        if (cache.last == entry) {
            cache.last = previous;
        }
        // `recent` may point to the entry about to be deleted. Moving it to the one before also
        // keeps the next lookup short: after 5 is removed from 4, 5, 6, the search for 6 finds it
        // right behind 4.
        cache.recent = previous;
        --cache.count;
        delete entry;
        return;
    }
}

MailListEntry* find_list_entry(UserRecord& user, std::int32_t number) {
    return user.list_cache ? find_in(*user.list_cache, number) : nullptr;
}

// Returns nullptr when memory runs out, with the chain unchanged. The entry is filled in before
// the lock is taken and linked last, so it is complete once it can be reached.
MailListEntry* append_list_entry(UserRecord& user, std::int32_t number, std::int32_t size) {
    MailListCache* cache = cache_of(user);
    if (cache == nullptr) {
        return nullptr;
    }
    MailListEntry* entry = new (std::nothrow) MailListEntry;
    if (entry == nullptr) {
        return nullptr;
    }
    entry->number = number;
    entry->size = size;
    entry->needs_headers = 1;
    GlobalLockGuard guard(global_lock());
    (cache->last == nullptr ? cache->first : cache->last->next) = entry;
    cache->last = cache->recent = entry;
    ++cache->count;
    cache->highest_number = std::max(cache->highest_number, number);
    return entry;
}

void set_entry_number(UserRecord& user, MailListEntry& entry, std::int32_t number) {
    GlobalLockGuard guard(global_lock());
    entry.number = number;
    if (user.list_cache) {
        // Without this, find_in would reject a number above the old bound although the entry is
        // there.
        user.list_cache->highest_number = std::max(user.list_cache->highest_number, number);
    }
}

void set_entry_message_id(MailListEntry& entry, std::string_view message_id) {
    GlobalLockGuard guard(global_lock());
    // The read mark belongs to the message, not to the place in the list: another Message-ID drops
    // it, the same one keeps it.
    if (entry.message_id.view() != message_id) {
        entry.read_mark = 0;
    }
    entry.message_id = message_id;
}

std::int32_t entry_read_mark(const MailListEntry& entry) {
    GlobalLockGuard guard(global_lock());
    return entry.read_mark;
}

void mark_list_entry_read(UserRecord& user, int flag, std::int32_t number) {
    // Any flag other than 1 leaves the marks as they are; nothing is unmarked here.
    if (flag != 1 || !user.list_cache) {
        return;
    }
    GlobalLockGuard guard(global_lock());
    if (MailListEntry* entry = find_in(*user.list_cache, number)) {
        entry->read_mark = 1;
    }
}

void clear_read_marks(UserRecord& user) {
    GlobalLockGuard guard(global_lock());
    if (!user.list_cache) {
        return;
    }
    for (MailListEntry* entry = user.list_cache->first; entry != nullptr; entry = entry->next) {
        entry->read_mark = 0;
    }
}

bool listed_message_matches(const UserRecord& user, int number, const char* identifier) {
    GlobalLockGuard guard(global_lock());
    if (!user.list_cache || identifier == nullptr) {
        return false;
    }
    // Walks the chain itself instead of calling find_in, so a check on a const user does not move
    // `recent`.
    for (const MailListEntry* entry = user.list_cache->first; entry != nullptr; entry = entry->next) {
        if (entry->number == number) {
            std::string_view id = entry->message_id.view();
            return std::strncmp(identifier, id.data(), id.size()) == 0;
        }
    }
    return false;
}

}  // namespace qavo

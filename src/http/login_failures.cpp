/*
 * Counts failed logins per client address and blocks an address that fails too often, doubling
 * each further block up to a longest one. record_failure changes the entries and starts blocks;
 * seconds_blocked only reads them. One mutex guards the map, and is_stale, forget_stale and
 * make_room take no lock themselves, so their caller must hold it.
 */
#include "http/login_failures.h"

#include <algorithm>

namespace qavo {

LoginFailureLedger::LoginFailureLedger(LoginFailureRules rules) : rules_(rules) {
    // record_failure reads recent[0], so at least one time is kept, and never more than
    // kMostFailuresKept.
    rules_.failures_to_block = std::clamp(rules_.failures_to_block, 1, kMostFailuresKept);
}

bool LoginFailureLedger::blocked(ClientAddress address, std::int64_t now) {
    return seconds_blocked(address, now) > 0;
}

std::int64_t LoginFailureLedger::seconds_blocked(ClientAddress address, std::int64_t now) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end() || found->second.blocked_until <= now) {
        return 0;
    }
    return found->second.blocked_until - now;
}

void LoginFailureLedger::record_failure(ClientAddress address, std::int64_t now) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        make_room(now);
        found = entries_.emplace(address, Entry{}).first;
    }
    Entry& entry = found->second;
    // Failures during a block neither count nor lengthen it.
    if (entry.blocked_until > now) {
        return;
    }
    if (is_stale(entry, now)) {
        entry = Entry{};  // quiet long enough: the back-off starts over
    }
    if (entry.next_block_seconds == 0) {
        entry.next_block_seconds = rules_.first_block_seconds;
    }
    int keep = rules_.failures_to_block;
    if (entry.count == keep) {
        std::copy(entry.recent.begin() + 1, entry.recent.begin() + keep, entry.recent.begin());
        --entry.count;
    }
    entry.recent[static_cast<std::size_t>(entry.count++)] = now;
    entry.last_failure = now;
    // Say 3 failures block, the window is 60 seconds and the first block 30: failures at 0, 10 and
    // 20 block until 50. The times are kept, so one more at 55 is measured against 10 and blocks
    // again, for 60 seconds if the longest block allows.
    if (entry.count == keep && now - entry.recent[0] < rules_.window_seconds) {
        entry.blocked_until = now + entry.next_block_seconds;
        entry.next_block_seconds =
            std::min(entry.next_block_seconds * 2, rules_.longest_block_seconds);
    }
}

void LoginFailureLedger::forget_all() {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
}

// An address forgets its past once it has been quiet for the window and a
// longest block: by then no failure of it counts and no block of it runs.
bool LoginFailureLedger::is_stale(const Entry& entry, std::int64_t now) const {
    return entry.blocked_until <= now &&
           now - entry.last_failure >= rules_.window_seconds + rules_.longest_block_seconds;
}

void LoginFailureLedger::forget_stale(std::int64_t now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = is_stale(it->second, now) ? entries_.erase(it) : std::next(it);
    }
}

void LoginFailureLedger::make_room(std::int64_t now) {
    if (entries_.size() < rules_.remembered_addresses) {
        return;
    }
    forget_stale(now);
    if (entries_.size() < rules_.remembered_addresses) {
        return;
    }
    // Still full: the unblocked address with the oldest last failure goes, so running blocks are
    // kept where possible.
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        bool free = it->second.blocked_until <= now;
        if (free && (oldest == entries_.end() || it->second.last_failure < oldest->second.last_failure)) {
            oldest = it;
        }
    }
    if (oldest == entries_.end()) {
        oldest = entries_.begin();  // every one is blocked: one has to go
    }
    entries_.erase(oldest);
}

LoginFailureLedger& login_failures() {
    static LoginFailureLedger ledger;
    return ledger;
}

}  // namespace qavo

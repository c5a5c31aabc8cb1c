// Failed logins counted per client address. Five failures within ten
// minutes block the address for a back-off that starts at one minute and
// doubles with every new block, up to fifteen minutes; while an address is
// blocked every login from it is refused without looking at the password,
// so guessing costs the guesser time. Other addresses are never affected:
// nobody can lock a user out from afar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qavo {

// An IPv4 address in network byte order, as the socket layer gives it.
using ClientAddress = std::uint32_t;

struct LoginFailureRules {
    int failures_to_block = 5;
    std::int64_t window_seconds = 600;
    std::int64_t first_block_seconds = 60;
    std::int64_t longest_block_seconds = 900;
    // Addresses remembered at most; beyond it the least recent of those
    // not blocked is forgotten first.
    std::size_t remembered_addresses = 4096;
};

class LoginFailureLedger {
public:
    static constexpr int kMostFailuresKept = 16;

    explicit LoginFailureLedger(LoginFailureRules rules = {});

    // True while the address serves a block at `now` (seconds of a clock
    // that never goes back).
    bool blocked(ClientAddress address, std::int64_t now);

    // Counts one failure at `now`. A failure while the address is blocked
    // changes nothing (the block already runs).
    void record_failure(ClientAddress address, std::int64_t now);

    // How long the address stays blocked from `now`; 0 when it is not.
    std::int64_t seconds_blocked(ClientAddress address, std::int64_t now);

    void forget_all();

private:
    struct Entry {
        // Times of the latest failures, oldest first (at most the number
        // needed for a block).
        std::array<std::int64_t, kMostFailuresKept> recent{};
        int count = 0;
        std::int64_t blocked_until = 0;
        std::int64_t next_block_seconds = 0;
        std::int64_t last_failure = 0;
    };

    void forget_stale(std::int64_t now);
    bool is_stale(const Entry& entry, std::int64_t now) const;
    void make_room(std::int64_t now);

    LoginFailureRules rules_;
    std::mutex mutex_;
    std::unordered_map<ClientAddress, Entry> entries_;
};

// The ledger of the running server.
LoginFailureLedger& login_failures();

}  // namespace qavo

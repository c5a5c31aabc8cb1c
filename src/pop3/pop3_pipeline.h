// Pipelined commands (RFC 2449: PIPELINING in the server's answer to CAPA).
// When the server names the capability, the first mail list sends its TOP
// commands and a deletion its DELE commands without waiting for each
// answer, at most kPipelineWindow ahead of the answers; the answers are
// taken in the order sent. The window keeps a send from ever waiting on a
// server that does not read: 256 commands are at most 3.6 KB, less than
// the smallest send buffer a socket has, while the answers (header
// sections, often some kilobytes each) wait on the server's side until
// they are read as they come. A first list of up to 256 messages thus
// leaves in one piece, and the server never runs out of work while a
// read of answers is taken. Without
// the capability, or when CAPA is refused, the window is one command: the
// dialogue is the one of a server that cannot pipeline. CAPA is asked only
// when a second command could go out early: before LIST when the listing
// is made anew for two messages or more (the first TOPs can then go out
// with LIST), after LIST when a kept listing has two messages without
// headers, and before two deletions or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

class Pop3Session;
struct MailListEntry;

inline constexpr std::size_t kPipelineWindow = 256;

class Pop3Pipeline {
public:
    enum class Capability : std::uint8_t { unknown, present, absent };
    // What the answer to CAPA lets go on.
    enum class Resume : std::uint8_t { rebuilt_listing, listing, deletions };

    Capability capability() const { return capability_; }
    // How many commands may wait for their answers.
    std::size_t window() const { return capability_ == Capability::present ? kPipelineWindow : 1; }

    // --- the TOPs of the mail list, oldest first ----------------------------
    bool tops_full() const { return top_count_ >= window(); }
    bool no_tops() const { return top_count_ == 0; }
    void sent_top(MailListEntry& entry);
    // The entry whose answer comes next (nullptr when none waits).
    MailListEntry* oldest_top() const { return top_count_ == 0 ? nullptr : tops_[top_first_]; }
    void answered_top();
    // The entry of the TOP sent last (nullptr before the first).
    MailListEntry* last_top() const { return last_top_; }
    // TOPs for messages 1 to this number went out with LIST, before their
    // entries were made; the end of the listing takes them on.
    std::size_t tops_ahead = 0;

    // --- DELE commands waiting for their answers ----------------------------
    std::size_t deletions_waiting = 0;
    // DELEs answered "+OK" so far.
    std::size_t deletions_confirmed = 0;
    // After a refused DELE with later ones sent: the answers still to come
    // for those, and the DELEs to send again after RSET.
    std::size_t answers_to_pass = 0;
    std::size_t redeletions_left = 0;

    // --- CAPA ---------------------------------------------------------------
    // Sends CAPA; its answer, taken by take_capability_line, lets `resume`
    // go on.
    void ask(Pop3Session& session, Resume resume);
    // One line of the answer to CAPA. True when the answer is complete (a
    // refusal, or the "." that ends the list); resume() then says what
    // goes on.
    bool take_capability_line(std::string_view line);
    Resume resume() const { return resume_; }

    // The listing waits here while CAPA is answered: the count of STAT
    // before it is asked for, the entries after.
    std::int32_t listing_count = 0;
    MailListEntry* listing_first = nullptr;
    MailListEntry* listing_fetch = nullptr;

private:
    Capability capability_ = Capability::unknown;
    Resume resume_ = Resume::listing;
    bool capability_list_begun_ = false;
    MailListEntry* tops_[kPipelineWindow] = {};
    std::size_t top_first_ = 0;
    std::size_t top_count_ = 0;
    MailListEntry* last_top_ = nullptr;
};

}  // namespace qavo

/*
 * Records the TOPs waiting for their answers in a ring and reads the answer to CAPA, which decides
 * how many commands may go ahead.
 */
#include "pop3/pop3_pipeline.h"

#include "common/text.h"
#include "pop3/pop3_session.h"

namespace qavo {

void Pop3Pipeline::sent_top(MailListEntry& entry) {
    if (top_count_ < kPipelineWindow) {
        // The free slot follows the oldest entry by the count and wraps: first 254 with 3 waiting
        // gives 257 % 256 = 1.
        tops_[(top_first_ + top_count_) % kPipelineWindow] = &entry;
        ++top_count_;
    }
    last_top_ = &entry;
}

void Pop3Pipeline::answered_top() {
    if (top_count_ > 0) {
        top_first_ = (top_first_ + 1) % kPipelineWindow;
        --top_count_;
    }
}

void Pop3Pipeline::ask(Pop3Session& session, Resume resume) {
    resume_ = resume;
    capability_list_begun_ = false;
    capability_ = Capability::absent;  // until the answer names it
    session.set_progress(pop3_progress::capa);
    session.send("CAPA\r\n");
}

bool Pop3Pipeline::take_capability_line(std::string_view line) {
    if (!capability_list_begun_) {
        // "+OK" begins the list; anything else ("-ERR") refuses it.
        capability_list_begun_ = line.substr(0, 3) == "+OK";
        return !capability_list_begun_;
    }
    if (line == ".") {
        return true;
    }
    constexpr std::string_view kPipelining = "PIPELINING";
    std::string_view name = line.substr(0, line.find(' '));
    // The sizes are compared first, so a longer name that merely begins with PIPELINING does not
    // count.
    if (name.size() == kPipelining.size() &&
        starts_equal_nocase(name.data(), kPipelining.data(), kPipelining.size())) {
        capability_ = Capability::present;
    }
    return false;
}

}  // namespace qavo

// What a reply to the message shown needs to name the message it answers:
// its Message-Id and the References of the reply (the message's own
// References, or else its In-Reply-To, followed by its Message-Id).
#pragma once

#include <string_view>

namespace qavo {

struct UserRecord;

// Fills the user's reply context. Of a long References text only the
// newest ids are kept (whole ids are dropped from its front) so that it and
// the Message-Id fit 299 bytes; the Message-Id is added, after a blank,
// when it fits.
void take_reply_context(UserRecord& user, std::string_view message_id, std::string_view references,
                        std::string_view in_reply_to);

}  // namespace qavo

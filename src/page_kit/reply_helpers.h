// What an answer to a message starts with: the address to answer, the
// subject of the answer, and the other recipients that answering all adds.
// All texts are Shift_JIS (convert ISO-2022-JP header texts first: inside a
// JIS stretch the bytes of "<", "," or "]" can be halves of a character).
#pragma once

#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

// Header slots hold at most 299 bytes; the reply-all list joins two of them.
using ReplyText = FixedText<300>;
using ReplyAllText = FixedText<600>;

// The address to answer: the Reply-To text, or the From text when Reply-To
// is empty. A text with "<" gives what follows its last "<" up to the first
// ">" or blank; any other text gives what follows its leading blanks and
// "(" up to the first "(" or blank. Empty headers give an empty address.
void reply_address(std::string_view reply_to, std::string_view from, ReplyText& target);

// The subject of the answer: empty stays empty; a leading mailing-list tag
// "[...]" and the blanks and tabs after it are dropped; a subject that then
// begins with "re:" (any capitals) is kept as it is, any other gets "Re: "
// in front. A "[" that is never closed is no tag.
void reply_subject(std::string_view subject, ReplyText& target);

// Walks the bare addresses of a header list: the value is split at commas
// and each piece gives its address (mail_address.h). Pieces that give no
// address (empty pieces, a trailing comma) are passed over.
class HeaderAddresses {
public:
    explicit HeaderAddresses(std::string_view list) : rest_(list) {}
    // The next address; false when the list is used up.
    bool next(ReplyText& address);

private:
    std::string_view rest_;
};

// Would answering all add anybody? True when To holds an address that
// differs (ignoring ASCII case) from both the user's own address and the
// sender's (From), or Cc holds one that differs from the user's own.
bool reply_all_adds_anybody(std::string_view to, std::string_view cc, std::string_view from,
                            std::string_view own_address);

// The addresses of To and then of Cc, without the user's own (ignoring ASCII
// case), joined by commas without blanks.
void reply_all_list(std::string_view to, std::string_view cc, std::string_view own_address,
                    ReplyAllText& target);

}  // namespace qavo

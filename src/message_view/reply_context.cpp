/*
 * Narrows a view of the References word by word until the Message-Id fits behind it, then stores
 * the joined text in the user record.
 */
#include "message_view/reply_context.h"

#include "config/user_record.h"

namespace qavo {

namespace {

constexpr std::size_t kContextLimit = 299;

// Without the cast, bytes from 0x80 up would count as blanks where char is signed.
bool ends_word(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Drops the first word of `text` and the blanks after it.
std::string_view drop_first_word(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && !ends_word(text[at])) {
        ++at;
    }
    while (at < text.size() && ends_word(text[at])) {
        ++at;
    }
    return text.substr(at);
}

}  // namespace

void take_reply_context(UserRecord& user, std::string_view message_id, std::string_view references,
                        std::string_view in_reply_to) {
    user.reply_message_id = message_id;
    std::string_view kept = in_reply_to;
    if (!references.empty()) {
        kept = references;
        // With a Message-Id of 30 bytes at most 268 bytes are kept: 268 + 1 + 30 = 299.
        while (!kept.empty() && message_id.size() + kept.size() >= kContextLimit) {
            kept = drop_first_word(kept);
        }
    }
    user.reply_references = kept;
    // In-Reply-To has not passed through the loop, and a Message-Id can be too long by itself.
    if (!message_id.empty() && user.reply_references.size() + message_id.size() < kContextLimit + 1) {
        if (!user.reply_references.empty()) {
            user.reply_references.append(' ');
        }
        user.reply_references.append(message_id);
    }
}

}  // namespace qavo

/*
 * Passes posted recipients when To holds something and each comma-separated entry of To, Cc and
 * Bcc yields an acceptable address; the first refusal ends the check.
 */
#include "pages/recipient_check.h"

#include "common/text.h"
#include "mime/mail_address.h"

namespace qavo {
namespace {

constexpr std::size_t kEntryRoom = 300;  // a list holds at most 299 bytes

bool every_entry_acceptable(const char* list) {
    // A null list is read as an empty one and passes, so Cc and Bcc may be absent; To is tested
    // beforehand.
    const char* cursor = list != nullptr ? list : "";
    char entry[kEntryRoom];
    char address[kEntryRoom];
    while (next_token(cursor, entry, kEntryRoom - 1, ",")) {
        extract_address(address, sizeof address, entry);
        if (!is_acceptable_address(address)) {
            return false;
        }
    }
    return true;
}

}  // namespace

RecipientCheck check_recipients(const char* to, const char* cc, const char* bcc) {
    if (to == nullptr || to[0] == '\0') {
        return RecipientCheck::to_empty;
    }
    if (!every_entry_acceptable(to) || !every_entry_acceptable(cc) || !every_entry_acceptable(bcc)) {
        return RecipientCheck::bad_address;
    }
    return RecipientCheck::passed;
}

}  // namespace qavo

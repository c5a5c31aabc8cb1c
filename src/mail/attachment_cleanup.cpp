/*
 * Removes the temporary files of a user's attachments and empties their slots in the user record.
 * Both entry points end in free_slot: clean_up_attachments goes over the whole slot table, while
 * drop_unfinished_part_file handles the one part whose file is still open on a connection.
 */
#include "mail/attachment_cleanup.h"

#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "config/user_accounts.h"
#include "config/user_record.h"
#include "http/connection.h"

namespace qavo {

namespace {

// Removes the file of one slot and empties the slot.
void free_slot(UserRecord& user, std::size_t slot) {
    std::string_view folder = user.pop3_user.view();
    std::string_view name = user.attachment_file_names[slot].view();
    // The names come from mail: one that could leave the folder is never
    // used as a path.
    if (!folder.empty() && pop3_user_usable_as_file_name(folder) && !name.empty() &&
        pop3_user_usable_as_file_name(name)) {
        std::string path = "temp\\";
        path.append(folder).append("\\").append(name);
        remove_file(path);
    }
    // The slot is emptied even when no file was removed; the in-use flag is cleared last, after
    // the names.
    user.attachment_file_names[slot].clear();
    user.attachment_content_ids[slot].clear();
    user.attachment_in_use[slot].store(0);
}

}  // namespace

void drop_unfinished_part_file(Connection& connection) {
    UserRecord* user = connection.user;
    int slot = user != nullptr ? user->attachment_slot_counter : -1;
    if (connection.open_file < 0 || slot < 0 || slot >= kAttachmentSlots ||
        user->attachment_in_use[static_cast<std::size_t>(slot)].load() == 0) {
        return;
    }
    ::close(connection.open_file);
    connection.open_file = -1;
    free_slot(*user, static_cast<std::size_t>(slot));
}

void clean_up_attachments(UserRecord& user) {
    for (int i = 0; i < kAttachmentSlots; ++i) {
        std::size_t slot = static_cast<std::size_t>(i);
        // A name alone is enough to free a slot: with a counter of 2, slots 0 and 1 are freed in
        // any case, slot 3 only if it has a name.
        if (i >= user.attachment_slot_counter && user.attachment_file_names[slot].empty()) {
            continue;
        }
        free_slot(user, slot);
    }
    user.attachment_slot_counter = 0;
}

}  // namespace qavo

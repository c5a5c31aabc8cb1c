#include "mail/attachment_cleanup.h"

#include <string>

#include "platform/files.h"
#include "config/user_accounts.h"
#include "config/user_record.h"

namespace qavo {

void clean_up_attachments(UserRecord& user) {
    std::string_view folder = user.pop3_user.view();
    bool folder_usable = !folder.empty() && pop3_user_usable_as_file_name(folder);
    for (int i = 0; i < kAttachmentSlots; ++i) {
        std::size_t slot = static_cast<std::size_t>(i);
        std::string_view name = user.attachment_file_names[slot].view();
        if (i >= user.attachment_slot_counter && name.empty()) {
            continue;
        }
        // The names come from mail: one that could leave the folder is
        // never used as a path.
        if (folder_usable && !name.empty() && pop3_user_usable_as_file_name(name)) {
            std::string path = "temp\\";
            path.append(folder).append("\\").append(name);
            remove_file(path);
        }
        user.attachment_file_names[slot].clear();
        user.attachment_content_ids[slot].clear();
        user.attachment_in_use[slot].store(0);
    }
    user.attachment_slot_counter = 0;
}

}  // namespace qavo

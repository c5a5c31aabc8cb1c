// The temporary files taken out of the message a user read last live in the
// user's folder under "temp" ("temp\\<POP3 user name>\\<file name>"). Every
// POP3 session of the user starts by removing them, so the files always
// belong to the message shown last; the server's stop removes them too.
#pragma once

namespace qavo {

struct UserRecord;

// For each attachment slot below the slot counter or with a name: removes
// its file and empties the slot (name, Content-ID, in-use flag); then the
// slot counter is 0. Only a plain file name in the user's own folder is
// ever removed. The caller holds the user's busy flag (or the server has
// stopped), so no file is being written.
void clean_up_attachments(UserRecord& user);

}  // namespace qavo

// The temporary files taken out of the message a user read last live in the
// user's folder under "temp" ("temp\\<POP3 user name>\\<file name>"). Every
// POP3 session of the user starts by removing them, so the files always
// belong to the message shown last; the server's stop removes them too.
#pragma once

namespace qavo {

struct Connection;
struct UserRecord;

// For each attachment slot below the slot counter or with a name: removes
// its file and empties the slot (name, Content-ID, in-use flag); then the
// slot counter is 0. Only a plain file name in the user's own folder is
// ever removed. The caller holds the user's busy flag (or the server has
// stopped), so no file is being written.
void clean_up_attachments(UserRecord& user);

// When a conversation ends while a part file is still open (the mail server
// went away in the middle of the part): closes the file, removes it (it
// holds only the start of the part) and empties its slot, so a download
// answers at once instead of waiting for the file to be finished. Does
// nothing when no part file is open.
void drop_unfinished_part_file(Connection& connection);

}  // namespace qavo

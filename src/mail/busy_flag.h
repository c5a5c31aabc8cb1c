// The user's busy flag keeps the POP3 sessions of one user apart: a session
// claims it before it touches the user's list cache, attachment files and
// reply context, and releases it in every way it ends. Sends and attachment
// downloads wait until it is clear.
#pragma once

namespace qavo {

struct UserRecord;

// Claims the flag in one atomic compare-and-set, waiting while another
// session holds it; the wait is woken at once when the flag is released here
// and looks again at least every 10 ms (the idle rule clears the flag of a
// connection it closes without waking anyone). `give_up` is asked between
// looks: when it says true the wait ends without the flag. True when the
// flag was claimed.
bool claim_busy_flag(UserRecord& user, bool (*give_up)(const void* context), const void* context);

// True while a session of the user holds the flag (a look, not a claim).
bool busy_flag_held(const UserRecord& user);

// Clears the flag and wakes the sessions waiting for it.
void release_busy_flag(UserRecord& user);

}  // namespace qavo

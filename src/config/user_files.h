// What the home keeps for one user besides the user's block in the settings
// file: the personal address book file, the sent-mail log (with its work
// file and backup) and the user's temporary folder (the attachments of the
// message read last, uploads of a mail being written). The list cache lives
// in the user's record and goes with it. None of it may outlive the
// account: a later account with the same POP3 user name would see it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qavo {

struct Configuration;

// Removes those files of `pop3_user` and answers the OS paths removed, in
// the order above. A name that cannot name a file names no file either, so
// nothing is removed for it.
std::vector<std::string> remove_user_files(const Configuration& config, std::string_view pop3_user);

}  // namespace qavo

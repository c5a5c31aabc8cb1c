/*
 * Joins folder and login into one base path for the log, its work file and its backup; an empty
 * folder adds no separator.
 */
#include "config/sent_log_paths.h"

#include "config/user_accounts.h"

namespace qavo {

bool sent_log_paths(std::string_view folder, std::string_view login, SentLogPaths& paths) {
    if (login.empty() || !pop3_user_usable_as_file_name(login)) {
        return false;
    }
    std::string base(folder);
    if (!base.empty()) {
        base += '\\';
    }
    base.append(login);
    paths.log = base + ".txl";
    paths.work = base + ".txw";
    paths.backup = base + ".txb";
    return true;
}

}  // namespace qavo

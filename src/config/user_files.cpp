/*
 * Deletes the files kept for one POP3 user and gathers the paths that really went into one list,
 * to which each step appends.
 */
#include "config/user_files.h"

#include "platform/files.h"
#include "config/configuration.h"
#include "config/personal_address_book.h"
#include "config/sent_log_paths.h"
#include "config/user_accounts.h"

namespace qavo {

namespace {

void remove_if_there(const std::string& system_path, std::vector<std::string>& removed) {
    if (remove_file(system_path)) {
        removed.push_back(to_os_path(system_path));
    }
}

}  // namespace

std::vector<std::string> remove_user_files(const Configuration& config, std::string_view pop3_user) {
    std::vector<std::string> removed;
    // The name becomes part of the paths below; an empty one would turn the last step's folder
    // into "temp\" itself.
    if (pop3_user.empty() || !pop3_user_usable_as_file_name(pop3_user)) {
        return removed;
    }
    remove_if_there(address_book_file_path(config.location.user_directory, pop3_user), removed);
    SentLogPaths log;
    // If no log paths come out for this user, the log is skipped and the temporary folder is still
    // removed.
    if (sent_log_paths(config.settings.log_folder.view(), pop3_user, log)) {
        for (const std::string* path : {&log.log, &log.work, &log.backup}) {
            remove_if_there(*path, removed);
        }
    }
    remove_folder("temp\\" + std::string(pop3_user), removed);
    return removed;
}

}  // namespace qavo

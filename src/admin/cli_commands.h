// The commands of `qavo admin`, each given the words after its name. Each
// returns the exit status: kExitOk, kExitFailed (a check failed, or a file
// could not be written) or kExitUsage.
#pragma once

#include <string>
#include <vector>

namespace qavo {

using CliWords = std::vector<std::string>;

int run_init_command(const CliWords& words);
int run_settings_show_command(const CliWords& words);
int run_settings_set_command(const CliWords& words);

int run_user_list_command(const CliWords& words);
int run_user_add_command(const CliWords& words);
int run_user_change_command(const CliWords& words);
int run_user_delete_command(const CliWords& words);

int run_book_list_command(const CliWords& words);
int run_book_add_command(const CliWords& words);
// "delete", "up" or "down".
int run_book_entry_command(const std::string& action, const CliWords& words);

// "install", "remove", "start", "stop", "status" or "unit".
int run_service_command(const std::string& action, const CliWords& words);

int run_password_command(const CliWords& words);
int run_about_command(const CliWords& words);

// Shared by the commands: the message of a confirm step, and a failed write.
int finish_confirm(bool failed, bool stored, bool saved);

}  // namespace qavo

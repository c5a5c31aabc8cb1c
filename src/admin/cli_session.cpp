/*
 * Prepares a command's access to the settings and converts its texts between the terminal and the
 * data layer. An AdminSession works on the running server's configuration if there is one in this
 * process, otherwise on a copy it loads itself. open() or open_first_run() must succeed before the
 * settings are used, and the password gate comes after the load because it reads them. Failures
 * are printed where they are found, so callers only pass the status on.
 */
#include "admin/cli_session.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "common/path_names.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "config/settings_file.h"
#include "admin/admin_password.h"
#include "admin/cli_streams.h"

namespace qavo {

namespace {

const char* const kLockFile = "qavo.lock";

}  // namespace

SettingsLocation home_settings_location() {
    std::string home = working_directory();
    std::string program = executable_path();
    std::string_view name = strip_extension(file_name_of(program));
    SettingsLocation location;
    // An empty program name falls back to "qavo", which gives qavo.dat.
    location.settings_file = home + "/" + std::string(name.empty() ? "qavo" : name) + ".dat";
    location.user_directory = home + "\\user";
    return location;
}

void ConsoleReporter::report(MessageCaption, std::string_view sjis_text) {
    print_error(to_terminal(sjis_text));
}

bool ConsoleReporter::edit_settings(Configuration&) { return false; }

void print_message(const DialogMessage& message) {
    if (message) {
        print_error(to_terminal(message.text));
    }
}

void print_error(std::string_view utf8_line) {
    // A string_view need not end in a null byte, so the length is passed as the precision.
    std::fprintf(cli_err(), "%.*s\n", static_cast<int>(utf8_line.size()), utf8_line.data());
}

std::string to_terminal(std::string_view sjis) { return cp932_to_utf8(sjis); }

bool from_terminal(std::string_view utf8, std::string& sjis, std::string_view what) {
    if (utf8_to_cp932_exact(utf8, sjis)) {
        return true;
    }
    print_error(std::string(what) + ": not a text that Shift_JIS can hold");
    return false;
}

// The input keeps the streams current at this moment, so a ScopedCliStreams must be in place
// before the session is built and must outlive it.
AdminSession::AdminSession() : live_(live_administration()), input_(cli_in(), cli_err()) {
    config_.location = home_settings_location();
}

int AdminSession::guard_against_server() {
    // acquire() is tried only when nobody else holds the lock; losing it between the two calls
    // gives the same refusal.
    if (InstanceLock::is_held_elsewhere(kLockFile) || !instance_lock_.acquire(kLockFile)) {
        print_error("qavo admin: the server is running in this home, but its control socket "
                    "qavo.control does not answer; it keeps the settings in memory and would "
                    "overwrite changes. Stop it first.");
        return kExitFailed;
    }
    return kExitOk;
}

int AdminSession::open(Access access) {
    if (live_ != nullptr) {
        return kExitOk;
    }
    if (!file_exists(config_.location.settings_file)) {
        print_error("qavo admin: no settings file " + config_.location.settings_file +
                    "; run 'qavo admin init' first");
        return kExitFailed;
    }
    // The lock is taken before the load, so no server can start and change the file between
    // reading it here and writing it back. Reading skips both the lock and the folder.
    if (access == Access::change) {
        if (int status = guard_against_server(); status != kExitOk) {
            return status;
        }
        make_folder(config_.location.user_directory);
    }
    // Only the result 1 counts as loaded; every other value fails the command.
    return load_settings(config_, config_.location, reporter_) == 1 ? kExitOk : kExitFailed;
}

int AdminSession::open_first_run(HostHooks& hooks) {
    if (file_exists(config_.location.settings_file)) {
        print_error("qavo admin: the settings file " + config_.location.settings_file +
                    " exists already; change it with 'qavo admin settings set'");
        return kExitFailed;
    }
    // The existence check comes first, so a home that is already set up is refused without
    // touching the lock or the folder.
    if (int status = guard_against_server(); status != kExitOk) {
        return status;
    }
    make_folder(config_.location.user_directory);
    return load_settings(config_, config_.location, hooks) == 1 ? kExitOk : kExitFailed;
}

int AdminSession::open_gated(Access access) {
    if (int status = open(access); status != kExitOk) {
        return status;
    }
    return pass_gate();
}

bool takes_no_arguments(const std::vector<std::string>& words, std::string_view command) {
    if (words.empty()) {
        return true;
    }
    print_error("qavo admin: " + std::string(command) + " takes no arguments");
    return false;
}

int AdminSession::pass_gate() {
    if (!admin_password_required(config().settings)) {
        return kExitOk;
    }
    std::string typed;
    std::string entered;
    std::string prompt = to_terminal(kPasswordPromptText);
    // The conversion runs only if a line was read. Text that cannot be converted exactly is
    // refused here and never reaches the password check.
    if (!input_.read_secret((prompt + " ").c_str(), typed) ||
        !utf8_to_cp932_exact(typed, entered)) {
        // Nothing typed, or nothing a password could be: a wrong password.
        print_message(DialogMessage::failure(kWrongAdminPasswordMessage));
        return kExitFailed;
    }
    DialogMessage wrong = check_admin_password(config().settings, entered);
    // Prints nothing when the check returned an empty message, which is also the case that passes.
    print_message(wrong);
    return wrong ? kExitFailed : kExitOk;
}

}  // namespace qavo

// `admin init`, `admin settings show` and `admin settings set`.
#include <cstdio>

#include "admin/cli_commands.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/connection_limit_words.h"
#include "admin/listen_port_switch.h"
#include "admin/settings_keys.h"

namespace qavo {

namespace {

// Confirms the sheet and tells what each page said; true when every page
// that was shown stored and saved its fields.
bool confirm_sheet(SettingsSheet& sheet) {
    // Stays true when confirm() gives no results, so a sheet with nothing to report counts as
    // saved.
    bool all_saved = true;
    for (const ConfirmResult& result : sheet.confirm()) {
        print_message(result.message);
        // A page fails the command in two ways: its own check failed, or its fields were stored
        // but did not reach the settings file. A page that neither failed nor stored anything is
        // no error.
        if (result.failed() || (result.stored && !result.saved)) {
            all_saved = false;
        }
        if (result.stored && !result.saved) {
            print_error("qavo admin: the settings file could not be written");
        }
    }
    return all_saved;
}

// The first run's settings edit: the given values through the sheet's
// pages, as the administrator would enter them at the first start.
class InitHooks : public ConsoleReporter {
public:
    explicit InitHooks(const std::vector<SettingAssignment>& assignments) : assignments_(assignments) {}

    // Runs while open_first_run() is under way and keeps the outcome in all_saved_, because the
    // return value only says that the sheet was confirmed. run_init_command() reads all_saved()
    // afterwards for the exit code.
    bool edit_settings(Configuration& config) override {
        NoListener ports;
        SettingsSheet sheet(config, ports);
        apply_setting_assignments(assignments_, sheet);
        all_saved_ = confirm_sheet(sheet);
        return true;  // the sheet was confirmed: a failed page keeps its defaults
    }
    bool all_saved() const { return all_saved_; }

private:
    // Held by reference, so the vector must outlive the hooks; run_init_command() declares it
    // first.
    const std::vector<SettingAssignment>& assignments_;
    bool all_saved_ = true;
};

}  // namespace

// A failed page wins over the other flags and prints nothing here. Only stored without saved gets
// the file message; nothing stored and nothing failed is success.
int finish_confirm(bool failed, bool stored, bool saved) {
    if (failed) {
        return kExitFailed;
    }
    if (stored && !saved) {
        print_error("qavo admin: the settings file could not be written");
        return kExitFailed;
    }
    return kExitOk;
}

int run_init_command(const CliWords& words) {
    CliWords sheet_words = words;
    ConnectionLimits limits;
    bool limits_given = false;
    std::vector<SettingAssignment> assignments;
    // The limit words come out of the copy first, because parse_setting_assignments() refuses a
    // word whose key is not in its table. Both checks come before the session opens, so a usage
    // error changes no settings.
    if (!take_connection_limit_words(sheet_words, limits, limits_given) ||
        !parse_setting_assignments(sheet_words, assignments)) {
        return kExitUsage;
    }
    AdminSession session;
    InitHooks hooks(assignments);
    if (int status = session.open_first_run(hooks); status != kExitOk) {
        return status;
    }
    // Worked out before the return, so given limits are saved even when a settings page failed;
    // either failure gives kExitFailed.
    bool limits_saved = !limits_given || save_connection_limits_or_say(limits);
    return hooks.all_saved() && limits_saved ? kExitOk : kExitFailed;
}

int run_settings_show_command(const CliWords& words) {
    if (!takes_no_arguments(words, "settings show")) {
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::read); status != kExitOk) {
        return status;
    }
    ConnectionLimits limits;
    if (!load_connection_limits_or_say(limits)) {
        return kExitFailed;
    }
    std::vector<std::string> lines = settings_lines(session.config().settings);
    // The limits go before the last line, the fixed maximum of users, which
    // stays last.
    std::vector<std::string> limit_lines = connection_limit_lines(limits);
    // With an empty list end() - 1 would be invalid, hence the test. For lines A, B, M and limits
    // X, Y the output is A, B, X, Y, M.
    lines.insert(lines.empty() ? lines.end() : lines.end() - 1, limit_lines.begin(), limit_lines.end());
    for (const std::string& line : lines) {
        std::fprintf(cli_out(), "%s\n", line.c_str());
    }
    return kExitOk;
}

int run_settings_set_command(const CliWords& words) {
    CliWords sheet_words = words;
    ConnectionLimits limits;
    // Loaded before the words are read, because the same struct is passed to
    // take_connection_limit_words() and later saved whole; init starts from a default one instead.
    if (!load_connection_limits_or_say(limits)) {
        return kExitFailed;
    }
    bool limits_given = false;
    std::vector<SettingAssignment> assignments;
    if (!take_connection_limit_words(sheet_words, limits, limits_given) ||
        !parse_setting_assignments(sheet_words, assignments)) {
        return kExitUsage;
    }
    if (assignments.empty() && !limits_given) {
        print_error("qavo admin: settings set needs at least one KEY=VALUE");
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::change); status != kExitOk) {
        return status;
    }
    bool all_saved = true;
    // With only limits given no sheet is built, so no page is confirmed and the settings are left
    // alone.
    if (!assignments.empty()) {
        SettingsSheet sheet(session.config(), session.ports());
        apply_setting_assignments(assignments, sheet);
        all_saved = confirm_sheet(sheet);
    }
    // Tried even after a page failed: the two saves are independent, and one failure is enough for
    // kExitFailed.
    if (limits_given && !save_connection_limits_or_say(limits)) {
        all_saved = false;
    }
    return all_saved ? kExitOk : kExitFailed;
}

}  // namespace qavo

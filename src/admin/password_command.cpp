// `admin password` and `admin about`.
#include <cstdio>

#include "admin/admin_password.h"
#include "admin/cli_commands.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/version_dialog.h"

namespace qavo {

namespace {

// A dialog label as a terminal prompt: its "(&X)" accelerator dropped.
std::string prompt_of(const char* label) {
    // Converted first, so the search and the erase below work on the terminal's encoding.
    std::string text = to_terminal(label);
    std::size_t open = text.find("(&");
    // All four characters must be there before they are cut: in "Name(&N)" the search gives 4,
    // text[7] is ')', and "Name" remains.
    if (open != std::string::npos && open + 3 < text.size() && text[open + 3] == ')') {
        text.erase(open, 4);
    }
    return text + ": ";
}

}  // namespace

int run_password_command(const CliWords& words) {
    if (!takes_no_arguments(words, "password")) {
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open(AdminSession::Access::change); status != kExitOk) {
        return status;
    }
    AdminPasswordDialog dialog(session.config());
    const char* labels[3] = {dialog.first_label(), dialog.second_label(), dialog.third_label()};
    // With two edits the third field stays an empty string and still goes to confirm.
    int edits = dialog.third_shown() ? 3 : 2;
    std::string typed[3];
    std::string fields[3];
    // Each password is read and converted before the next prompt; a failure at either step returns
    // before confirm runs, so a half-entered set changes nothing.
    for (int i = 0; i < edits; ++i) {
        if (!session.input().read_secret(prompt_of(labels[i]).c_str(), typed[i])) {
            print_error("qavo admin: the input ended before every password was read");
            return kExitFailed;
        }
        // The dialog compares and stores its own encoding, so it gets the converted text and not
        // the typed one.
        if (!from_terminal(typed[i], fields[i], "password")) {
            return kExitFailed;
        }
    }
    ConfirmResult result = dialog.confirm({fields[0], fields[1], fields[2]});
    print_message(result.message);
    return finish_confirm(result.failed(), result.stored, result.saved);
}

int run_about_command(const CliWords& words) {
    if (!takes_no_arguments(words, "about")) {
        return kExitUsage;
    }
    AdminSession session;
    // Read access is enough, as this command only prints.
    if (int status = session.open_gated(AdminSession::Access::read); status != kExitOk) {
        return status;
    }
    std::fprintf(cli_out(), "%s\n%s\n", kVersionDialogTitleLine, version_dialog_line().c_str());
    return kExitOk;
}

}  // namespace qavo

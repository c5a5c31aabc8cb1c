// `admin book list|add|delete|up|down`.
#include <cstdio>

#include "admin/cli_commands.h"
#include "admin/cli_options.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/shared_book_editor.h"

namespace qavo {

namespace {

// Opens the session and the editor's working copy; kExitOk or a status.
int open_editor(AdminSession& session, AdminSession::Access access, SharedBookEditor& editor) {
    // In a command of its own, this call fills the configuration, so editor.open() must come after
    // it.
    if (int status = session.open_gated(access); status != kExitOk) {
        return status;
    }
    editor.open();
    return kExitOk;
}

// Last step of add, delete, up and down. Refusals return before it, so a refused change is not
// saved.
int save(SharedBookEditor& editor) {
    if (!editor.save()) {
        print_error("qavo admin: the shared address book file could not be written");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int run_book_list_command(const CliWords& words) {
    if (!takes_no_arguments(words, "book list")) {
        return kExitUsage;
    }
    AdminSession session;
    SharedBookEditor editor(session.config());
    // Access::read takes no instance lock, but the password gate still applies.
    if (int status = open_editor(session, AdminSession::Access::read, editor); status != kExitOk) {
        return status;
    }
    int index = 0;
    for (const AddressEntry& entry : editor.entries()) {
        // The pre-increment numbers entries from 1, the numbering run_book_entry_command expects
        // back.
        std::fprintf(cli_out(), "%d\t%s\t%s\n", ++index, to_terminal(entry.name).c_str(), to_terminal(entry.address).c_str());
    }
    return kExitOk;
}

int run_book_add_command(const CliWords& words) {
    CliOptions options;
    if (!options.parse(words, {"--name", "--mail-address"}, {})) {
        return kExitUsage;
    }
    if (!options.has("--mail-address") || !options.operands().empty()) {
        print_error("qavo admin: book add needs --mail-address (and takes no operands)");
        return kExitUsage;
    }
    std::string name;
    std::string address;
    // has() is asked first because value() throws for an option that was not given; without --name
    // the name stays empty. The words are checked before the session exists, so a usage error
    // takes no lock and asks for no password.
    if ((options.has("--name") && !from_terminal(options.value("--name"), name, "--name")) ||
        !from_terminal(options.value("--mail-address"), address, "--mail-address")) {
        return kExitUsage;
    }
    AdminSession session;
    SharedBookEditor editor(session.config());
    if (int status = open_editor(session, AdminSession::Access::change, editor); status != kExitOk) {
        return status;
    }
    if (DialogMessage refused = editor.add(name, address)) {
        print_message(refused);
        return kExitFailed;
    }
    return save(editor);
}

int run_book_entry_command(const std::string& action, const CliWords& words) {
    int index = 0;
    bool number = words.size() == 1 && !words[0].empty() && words[0].size() <= 6;
    // Six digits give at most 999999, so index cannot overflow. "12" gives 1, then 1 * 10 + 2 =
    // 12; in "1x" the x clears number, which then stays false. If the first test failed, the loop
    // gets an empty string and words[0] is not read.
    for (char c : number ? words[0] : std::string()) {
        number = number && c >= '0' && c <= '9';
        index = index * 10 + (c - '0');
    }
    if (!number || index < 1) {
        print_error("qavo admin: book " + action + " needs one INDEX (1 is the first entry of 'book list')");
        return kExitUsage;
    }
    AdminSession session;
    SharedBookEditor editor(session.config());
    if (int status = open_editor(session, AdminSession::Access::change, editor); status != kExitOk) {
        return status;
    }
    int selected = index - 1;
    // index is at least 1 here, so the cast never sees a negative value. With 3 entries, index 3
    // selects 2 and index 4 is refused.
    if (static_cast<std::size_t>(selected) >= editor.entries().size()) {
        print_error("qavo admin: the shared address book has no entry " + words[0]);
        return kExitFailed;
    }
    SharedBookButtons buttons = editor.buttons(selected, {});
    // Only the moves depend on the buttons; a move they do not allow ends in the last branch,
    // unsaved.
    if (action == "delete") {
        editor.remove(selected);
    } else if (action == "up" && buttons.up) {
        editor.move_up(selected);
    } else if (action == "down" && buttons.down) {
        editor.move_down(selected);
    } else {
        print_error("qavo admin: entry " + words[0] + " cannot move " + action);
        return kExitFailed;
    }
    return save(editor);
}

}  // namespace qavo

// `admin user list|add|change|delete`.
#include <cstdio>
#include <memory>
#include <set>

#include "admin/cli_commands.h"
#include "admin/cli_options.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/poppassd_runner.h"
#include "admin/user_editor.h"
#include "admin/user_manager.h"

namespace qavo {

namespace {

// The options that carry a value, shared by add and change. "--poppassd" carries none, so change
// hands it to the parser separately.
const std::set<std::string> kEditorOptions = {"--name", "--mail-address", "--pop3-user", "--password",
                                              "--cc", "--bcc"};

// Leaves the flag alone when the option is absent, so a change keeps the value that
// UserEditor::open loaded. Only the exact words pass: "ON" is refused.
bool read_on_off(const CliOptions& options, const std::string& option, bool& flag) {
    if (!options.has(option)) {
        return true;
    }
    const std::string& value = options.value(option);
    if (value != "on" && value != "off") {
        print_error("qavo admin: " + option + " must be on or off");
        return false;
    }
    flag = value == "on";
    return true;
}

// "--password -": from the terminal twice without echo (the editor's two
// fields), or one line of standard input used for both.
bool read_password(AdminSession& session, std::string& password, std::string& again) {
    ConsoleInput& input = session.input();
    std::string typed;
    std::string typed_again;
    if (!input.read_secret("Password: ", typed)) {
        print_error("qavo admin: no password on standard input");
        return false;
    }
    typed_again = typed;
    // The second question is for a terminal only. Piped input would have to supply a second line,
    // so there the copy made above stands in for it.
    if (input.interactive() && !input.read_secret("Password again: ", typed_again)) {
        return false;
    }
    // Both texts are converted but not compared here; UserEditor::check refuses a pair that
    // differs.
    return from_terminal(typed, password, "--password") &&
           from_terminal(typed_again, again, "--password");
}

// The options given override the editor's fields; the texts become
// Shift_JIS. kExitOk, or an exit status after a message.
int fill_fields(AdminSession& session, const CliOptions& options, UserEditorFields& fields) {
    // Each option is paired with its field through a member pointer, so one loop converts them
    // all. A further text option needs a row here and its name in kEditorOptions.
    const struct {
        const char* option;
        std::string UserEditorFields::*field;
    } texts[] = {
        {"--name", &UserEditorFields::name},
        {"--mail-address", &UserEditorFields::mail_address},
        {"--pop3-user", &UserEditorFields::pop3_user},
    };
    for (const auto& text : texts) {
        if (options.has(text.option) && !from_terminal(options.value(text.option), fields.*text.field, text.option)) {
            return kExitUsage;
        }
    }
    if (!read_on_off(options, "--cc", fields.cc_flag) || !read_on_off(options, "--bcc", fields.bcc_flag)) {
        return kExitUsage;
    }
    if (options.has("--password")) {
        // A lone hyphen is the request to read the password, so it cannot itself be given as a
        // password on the command line.
        if (options.value("--password") == "-") {
            if (!read_password(session, fields.password, fields.password_again)) {
                return kExitFailed;
            }
        } else if (!from_terminal(options.value("--password"), fields.password, "--password")) {
            return kExitUsage;
        } else {
            // There is no second entry on the command line; without this copy the check that both
            // password fields match would fail.
            fields.password_again = fields.password;
        }
    }
    return kExitOk;
}

// Runs add and change alike: open the session, let the editor load its fields, lay the options
// over them, confirm. The order matters because UserEditor::open resets the fields, so options
// filled in earlier would be lost. For add, the selected name is empty.
int run_editor(EditorMode mode, const std::string& selected, const CliOptions& options) {
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::change); status != kExitOk) {
        return status;
    }
    std::string selected_sjis;
    if (!from_terminal(selected, selected_sjis, "POP3USER")) {
        return kExitUsage;
    }
    // "--poppassd" checks the editor's poppassd box: a new password is then
    // passed on to the POP3 server before it is stored.
    const bool use_poppassd = options.on("--poppassd");
    // Null without the flag; the editor asks for a runner only when its poppassd box is checked.
    // The runner is declared before the editor, which keeps a plain pointer to it, and so outlives
    // it.
    std::unique_ptr<PoppassdRunner> poppassd = use_poppassd ? make_poppassd_runner(session.config()) : nullptr;
    UserEditor editor(session.config(), mode, selected_sjis, poppassd.get());
    UserEditorFields fields;
    // A DialogMessage tests true when it carries a message. In add mode open() returns an empty
    // one; in change mode a message means that no account has the selected POP3 user name.
    if (DialogMessage gone = editor.open(fields)) {
        print_message(gone);
        return kExitFailed;
    }
    // The box is enabled only in change mode with fixed_poppassd on. The flag cannot come from
    // add, whose parse call does not list it.
    if (use_poppassd && !editor.poppassd_box_enabled()) {
        print_error("qavo admin: --poppassd needs the setting fixed_poppassd=on");
        return kExitUsage;
    }
    // open() preset this box from fixed_poppassd, but here the command line decides: without
    // "--poppassd" a new password is stored and not passed on.
    fields.use_poppassd = use_poppassd;
    if (int status = fill_fields(session, options, fields); status != kExitOk) {
        return status;
    }
    ConfirmResult result = editor.confirm(fields);
    print_message(result.message);
    return finish_confirm(result.failed(), result.stored, result.saved);
}

// Asks again until one of the accepted words arrives, in lower case. A failed read, such as the
// end of the input, counts as cancel, so silence never deletes a user.
DeleteAnswer ask_delete(ConsoleInput& input, std::string_view name) {
    std::string prompt = to_terminal(delete_question(name)) + " [y]es/[n]o/[a]ll/[c]ancel: ";
    std::string answer;
    while (input.read_line(prompt.c_str(), answer)) {
        if (answer == "y" || answer == "yes") return DeleteAnswer::yes;
        if (answer == "n" || answer == "no") return DeleteAnswer::no;
        if (answer == "a" || answer == "all") return DeleteAnswer::all;
        if (answer == "c" || answer == "cancel") return DeleteAnswer::cancel;
        // Without a terminal, asking again would take the next line, perhaps meant for another
        // user, as the answer to this question.
        if (!input.interactive()) break;  // an answer nobody meant: stop
    }
    return DeleteAnswer::cancel;
}

// Every question before anything is deleted: the deletion holds the global
// lock, and a server that carries out the command must not wait for the
// administrator's answers while it holds it. "all" answers the rest, and
// after "cancel" nothing more is asked.
std::vector<DeleteAnswer> ask_before_deleting(ConsoleInput& input, const UserManager& manager,
                                              const std::vector<std::size_t>& selected, bool yes) {
    std::vector<DeleteAnswer> answers;
    // Starting at "all" makes "--yes" skip each question; starting at "no" makes the first row
    // ask.
    DeleteAnswer answer = yes ? DeleteAnswer::all : DeleteAnswer::no;
    for (std::size_t row : selected) {
        if (answer != DeleteAnswer::all) {
            answer = ask_delete(input, manager.rows()[row].name);
        }
        // One entry per row reached. Of three rows, "yes" then "cancel" gives two entries, while
        // "all" at the first row gives three.
        answers.push_back(answer);
        if (answer == DeleteAnswer::cancel) {
            break;
        }
    }
    return answers;
}

}  // namespace

int run_user_list_command(const CliWords& words) {
    if (!takes_no_arguments(words, "user list")) {
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::read); status != kExitOk) {
        return status;
    }
    UserManager manager(session.config(), session.connections());
    manager.fill();
    // The order is that of the user list, since no sort is applied; tabs separate the three
    // columns.
    for (const UserRow& row : manager.rows()) {
        std::fprintf(cli_out(), "%s\t%s\t%s\n", to_terminal(row.name).c_str(), to_terminal(row.mail_address).c_str(),
                    to_terminal(row.pop3_user).c_str());
    }
    return kExitOk;
}

int run_user_add_command(const CliWords& words) {
    CliOptions options;
    if (!options.parse(words, kEditorOptions, {})) {
        return kExitUsage;
    }
    // Checked before a session is opened. Only presence counts here; an empty text is left for
    // UserEditor::check to refuse.
    for (const char* required : {"--name", "--mail-address", "--pop3-user", "--password"}) {
        if (!options.has(required)) {
            print_error(std::string("qavo admin: user add needs ") + required);
            return kExitUsage;
        }
    }
    if (!options.operands().empty()) {
        print_error("qavo admin: user add takes no operands");
        return kExitUsage;
    }
    return run_editor(EditorMode::add, {}, options);
}

int run_user_change_command(const CliWords& words) {
    CliOptions options;
    if (!options.parse(words, kEditorOptions, {"--poppassd"})) {
        return kExitUsage;
    }
    // The operand is the current POP3 user name, while "--pop3-user" gives the new one, so both
    // together rename the account.
    if (options.operands().size() != 1) {
        print_error("qavo admin: user change needs exactly one POP3USER");
        return kExitUsage;
    }
    return run_editor(EditorMode::change, options.operands()[0], options);
}

int run_user_delete_command(const CliWords& words) {
    CliOptions options;
    if (!options.parse(words, {}, {"--yes"})) {
        return kExitUsage;
    }
    if (options.operands().empty()) {
        print_error("qavo admin: user delete needs at least one POP3USER");
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::change); status != kExitOk) {
        return status;
    }
    UserManager manager(session.config(), session.connections());
    // A new manager has no rows; without this no operand would match.
    manager.fill();
    // The users named are the rows selected, in the order named.
    std::vector<std::size_t> selected;
    // All operands are resolved before anything is asked or deleted, so one unknown name stops the
    // whole command with the list untouched.
    for (const std::string& operand : options.operands()) {
        std::string pop3_user;
        if (!from_terminal(operand, pop3_user, "POP3USER")) {
            return kExitUsage;
        }
        std::size_t row = 0;
        while (row < manager.rows().size() && manager.rows()[row].pop3_user != pop3_user) {
            ++row;
        }
        if (row == manager.rows().size()) {
            print_error("qavo admin: no user with the POP3 user name " + operand + "; nothing deleted");
            return kExitFailed;
        }
        // A user named twice, as in "a b a", is selected once; a second entry would ask about the
        // same account again.
        bool chosen_before = false;
        for (std::size_t earlier : selected) chosen_before = chosen_before || earlier == row;
        if (!chosen_before) selected.push_back(row);
    }
    std::vector<DeleteAnswer> answers = ask_before_deleting(session.input(), manager, selected, options.on("--yes"));
    std::size_t next_answer = 0;
    // The answers are handed out in step with the questions. delete_rows stops asking after "all",
    // so of yes, all, all it takes two and leaves the third unread. Should they run out, cancel
    // ends the deletion. The indices hold throughout, as the rows are refilled only at its end.
    DeleteOutcome outcome = manager.delete_rows(selected, [&](std::string_view) {
        return next_answer < answers.size() ? answers[next_answer++] : DeleteAnswer::cancel;
    });
    std::fprintf(cli_err(), "qavo admin: %d user(s) deleted\n", outcome.deleted);
    for (const std::string& path : outcome.removed_files) {
        std::fprintf(cli_err(), "qavo admin: removed %s\n", path.c_str());
    }
    // This starts out true and changes only after a deletion, so a run in which each question was
    // answered "no" still ends with kExitOk.
    if (!outcome.rewritten) {
        print_error("qavo admin: the settings file could not be written");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace qavo

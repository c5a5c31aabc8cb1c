/*
 * Turns the words after "admin" into one function call: they are matched against a single table of
 * commands, and the function of the matching row gets the words left over. Its return value is the
 * exit status. The same table supplies the help, so the overview, the per-command help and the
 * dispatch work from the same rows. Requested help goes to the output stream and ends with the
 * success status, while a call that names no command prints the overview to the error stream and
 * ends with the usage status.
 */
#include "admin/admin_cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/connection_limits.h"
#include "admin/cli_commands.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/settings_keys.h"

namespace qavo {

namespace {

// Ends with its own newline, so the printing functions only put a blank line in front of it. The
// help of the password command leaves it out.
const char* const kGateHelp =
    "When an administrator password is set, the command asks for it first: from the\n"
    "terminal without echo, or as the first line of standard input when that is not\n"
    "a terminal.\n";

const char* const kExitHelp =
    "Messages go to stderr in UTF-8. Exit status: 0 done, 1 a check failed or a file\n"
    "could not be written, 2 wrong usage. While a server runs in the home (it holds\n"
    "<home>/qavo.lock), the command goes to it through <home>/qavo.control and takes\n"
    "effect at once; only root and the owner of the home may send one.\n";

// One row of the table. The group and name are compared with the typed words. The usage is printed
// after "admin" and is also searched for "KEY=VALUE" to decide whether the setting keys are
// listed, so its wording affects behaviour. The help must end with a newline, because the next
// paragraph adds only one more for the blank line.
struct Command {
    const char* group;  // "" for a command of one word
    const char* name;
    const char* usage;
    const char* help;
    // Gets the words behind the command's own one or two words, possibly none.
    int (*run)(const CliWords&);
};

// A table row holds a plain function pointer that takes only the words, so commands sharing one
// implementation need a small function each to pass their verb. The verb is written here
// separately from the name in the table, and the two have to be kept in step.
int run_book_delete(const CliWords& words) { return run_book_entry_command("delete", words); }
int run_book_up(const CliWords& words) { return run_book_entry_command("up", words); }
int run_book_down(const CliWords& words) { return run_book_entry_command("down", words); }
int run_service_install(const CliWords& words) { return run_service_command("install", words); }
int run_service_remove(const CliWords& words) { return run_service_command("remove", words); }
int run_service_start(const CliWords& words) { return run_service_command("start", words); }
int run_service_stop(const CliWords& words) { return run_service_command("stop", words); }
int run_service_status(const CliWords& words) { return run_service_command("status", words); }
int run_service_unit(const CliWords& words) { return run_service_command("unit", words); }

// The order of the rows is the order in which the overview lists them. Lookup takes the first row
// that matches, so a second row with the same group and name would never run. A new row is enough
// to have a command dispatched, listed and given help.
const Command kCommands[] = {
    {"", "init", "init [KEY=VALUE...]",
     "Creates the settings file of the home (it must not exist yet): every setting at\n"
     "its default, then the given values, each checked as 'settings set' checks it.\n"
     "A page whose check fails keeps its defaults; the file is written all the same\n"
     "and the exit status is 1.\n",
     run_init_command},
    {"settings", "show", "settings show",
     "Prints one 'key = value' line per setting. Flags are on/off, colours #RRGGBB,\n"
     "custom_colors 16 colours separated by commas; admin_password shows only\n"
     "whether one is set.\n",
     run_settings_show_command},
    {"settings", "set", "settings set KEY=VALUE...",
     "Changes settings; KEY is a name that 'settings show' prints. The values go\n"
     "through the checks of the settings page that owns them (server: ports, mail\n"
     "servers, top page, login and browser options, sent_log_kbytes, log_folder;\n"
     "colours: *_color, *_color_set, background_*, custom_colors; permissions:\n"
     "may_change_*, fixed_*). A page whose check fails stores none of its values;\n"
     "the other pages store theirs. Flags take on or off, colours #RRGGBB; ports a\n"
     "number or a service name; top_page_language 1 (Japanese), 2 (English) or 3\n"
     "(both); background_mode 0 (browser), 1 (background_color) or 2\n"
     "(background_image); fixed_upload_no 1-10. Texts are UTF-8 and must be\n"
     "writable in Shift_JIS.\n"
     "Setting a colour also sets its *_color_set to on (background_color sets\n"
     "background_mode=1, background_image sets background_mode=2) unless the same\n"
     "command sets that key itself. admin_password is set with 'qavo admin password'.\n",
     run_settings_set_command},
    {"user", "list", "user list",
     "Prints the users in list order: name, mail address and POP3 user name,\n"
     "separated by tabs.\n",
     run_user_list_command},
    {"user", "add", "user add --name N --mail-address A --pop3-user U --password P [--cc on|off] [--bcc on|off]",
     "Adds a user (CC and BCC fields off unless given). '--password -' reads the\n"
     "password from standard input: twice without echo from a terminal, otherwise one\n"
     "line (after the administrator password's line, when one is asked). A password\n"
     "on the command line is visible to other users of the machine; prefer '-'.\n",
     run_user_add_command},
    {"user", "change", "user change POP3USER [--name N] [--mail-address A] [--pop3-user U] [--password P] [--cc on|off] [--bcc on|off] [--poppassd]",
     "Changes the user with that POP3 user name; what is not given stays as it is (no\n"
     "--password keeps the password). '--password -' as for 'user add'. With\n"
     "--poppassd (allowed when fixed_poppassd is on) a new password is first changed\n"
     "on the POP3 server through poppassd; when that fails nothing is stored.\n",
     run_user_change_command},
    {"user", "delete", "user delete POP3USER... [--yes]",
     "Deletes the users, asking for each '<name> を削除します' with the answers\n"
     "y(es), n(o), a(ll: this and every further user without asking) and c(ancel):\n"
     "from the terminal, or one line each from standard input. --yes answers 'all'.\n",
     run_user_delete_command},
    {"book", "list", "book list",
     "Prints the entries of the shared address book: index (from 1), name and the\n"
     "address in angle brackets, separated by tabs.\n",
     run_book_list_command},
    {"book", "add", "book add [--name N] --mail-address A",
     "Adds an entry at the end; the address must pass the address check.\n",
     run_book_add_command},
    {"book", "delete", "book delete INDEX", "Deletes the entry with that index.\n", run_book_delete},
    {"book", "up", "book up INDEX", "Moves the entry one place up.\n", run_book_up},
    {"book", "down", "book down INDEX", "Moves the entry one place down.\n", run_book_down},
    {"service", "install", "service install",
     "Makes the server of this home a systemd service that starts at boot: writes the\n"
     "unit that 'service unit' prints to /etc/systemd/system, creates the system user\n"
     "'qavo' when it is missing and gives it the home, reloads systemd and enables\n"
     "the unit. The home /var/lib/qavo/NAME becomes the instance qavo@NAME.service of\n"
     "the template unit, any other home the unit qavo.service. It does not start the\n"
     "service ('service start'). Needs root.\n",
     run_service_install},
    {"service", "remove", "service remove",
     "Stops the service, disables it and deletes its unit, then reloads systemd.\n",
     run_service_remove},
    {"service", "start", "service start", "Starts the service (systemctl start).\n", run_service_start},
    {"service", "stop", "service stop", "Stops the service (systemctl stop).\n", run_service_stop},
    {"service", "status", "service status",
     "Prints the unit's name and whether it is not installed, stopped or running.\n",
     run_service_status},
    {"service", "unit", "service unit",
     "Prints the unit file that 'service install' would write, for review and for\n"
     "packagers. For a home /var/lib/qavo/NAME it is the template unit qavo@.service.\n",
     run_service_unit},
    {"", "password", "password",
     "Sets, changes or deletes the administrator password. With none set it asks for\n"
     "the new password and its repetition; with one set for the old password, the new\n"
     "one (empty deletes the password) and its repetition. From a terminal each is\n"
     "read without echo; otherwise one line of standard input each, in that order.\n"
     "This command is not behind the administrator password gate.\n",
     run_password_command},
    {"", "about", "about", "Prints the version.\n", run_about_command},
};

bool is_help(const std::string& word) { return word == "--help" || word == "-h"; }

void print_command_help(const Command& command) {
    std::fprintf(cli_out(), "usage: qavo [--home DIR] admin %s\n\n%s", command.usage, command.help);
    // The name is made a std::string because comparing two C strings with != would compare
    // addresses. Only the name is tested, not the group, so a grouped command called "password"
    // would lose the paragraph about the gate too.
    if (std::string(command.name) != "password") {
        std::fprintf(cli_out(), "\n%s", kGateHelp);
    }
    // Holds for 'init' and 'settings set', whose usage lines contain this text. A new command that
    // takes settings gets the key list by using the same spelling.
    if (std::string(command.usage).find("KEY=VALUE") != std::string::npos) {
        std::fprintf(cli_out(), "\nKeys:");
        int column = 0;
        for (const std::string& key : setting_key_names()) {
            // The line break comes before the first key of a row, not after the last, so a full
            // last row leaves no empty line behind. With ten keys the column runs 0, 1, 2, 3, 0
            // and so on, giving rows of four, four and two.
            if (column == 0) std::fprintf(cli_out(), "\n ");
            std::fprintf(cli_out(), " %s", key.c_str());
            column = (column + 1) % 4;
        }
        std::fprintf(cli_out(), "\n\nConnection limits (kept in %s, read at the server's start):\n ",
                     kConnectionLimitsFile);
        for (const ConnectionLimitKey& key : connection_limit_keys()) {
            std::fprintf(cli_out(), " %s", key.name);
        }
        std::fprintf(cli_out(), "\n");
    }
    std::fprintf(cli_out(), "\n%s", kExitHelp);
}

// A null group lists every command, and a group name lists only that group's rows. An empty string
// would select the one-word commands, since that is what their rows hold. The caller chooses the
// stream: standard output for help that was asked for, the error stream for wrong usage.
void print_overview(std::FILE* out, const char* group) {
    std::fprintf(out, "usage: qavo [--home DIR] admin COMMAND ...\n\nCommands:\n");
    for (const Command& command : kCommands) {
        // The null test has to come first, because comparing a std::string with a null pointer is
        // undefined.
        if (group == nullptr || group == std::string(command.group)) {
            std::fprintf(out, "  %s\n", command.usage);
        }
    }
    std::fprintf(out, "\n'qavo admin COMMAND --help' tells more.\n\n%s\n%s", kGateHelp, kExitHelp);
}

}  // namespace

int run_admin_cli(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    if (words.empty()) {
        print_overview(cli_err(), nullptr);
        return kExitUsage;
    }
    if (is_help(words[0])) {
        print_overview(cli_out(), nullptr);
        return kExitOk;
    }
    // Remembers that the first word named a group even if no row matched the second word. After
    // the loop this separates "book" or "book foo", which get the list of book commands, from a
    // first word that is not known at all.
    bool grouped = false;
    for (const Command& command : kCommands) {
        bool in_group = *command.group != '\0';
        // A grouped row is tried by its group and a one-word row by its name, so typing "list"
        // alone does not reach 'user list'.
        if (in_group ? words[0] != command.group : words[0] != command.name) {
            continue;
        }
        grouped = grouped || in_group;
        std::size_t first = in_group ? 2 : 1;
        // The size is checked before the second word is read, since "book" alone has none. The
        // loop goes on because a later row of the group may match.
        if (in_group && (words.size() < 2 || words[1] != command.name)) {
            continue;
        }
        // The checks above guarantee at least as many words as are skipped, so the range is valid
        // and may be empty. For "book up 3" two words are skipped and "3" remains; for "init a=b"
        // one is skipped and "a=b" remains.
        CliWords rest(words.begin() + static_cast<long>(first), words.end());
        // A help word at any position wins over running the command, so "user delete taro --help"
        // deletes nothing. It also means that neither help word can be given as an option's value.
        for (const std::string& word : rest) {
            if (is_help(word)) {
                print_command_help(command);
                return kExitOk;
            }
        }
        return command.run(rest);
    }
    // Reached with a known group but no matching command. "book --help" is a request for help and
    // succeeds, while "book" and "book foo" print the same list as a usage error.
    if (grouped) {
        bool help = words.size() >= 2 && is_help(words[1]);
        print_overview(help ? cli_out() : cli_err(), words[0].c_str());
        return help ? kExitOk : kExitUsage;
    }
    print_error("qavo admin: unknown command '" + words[0] + "'");
    print_overview(cli_err(), nullptr);
    return kExitUsage;
}

}  // namespace qavo

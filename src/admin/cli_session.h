// What every `qavo admin` command shares: the settings file of the home,
// its load, the guard against changing files under a running server, the
// administrator password gate, and the terminal's side of texts (UTF-8 in
// and out, Shift_JIS inside).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/host_hooks.h"
#include "admin/console_input.h"
#include "admin/dialog_message.h"
#include "admin/listen_port_switch.h"
#include "admin/live_administration.h"

namespace qavo {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The settings file and user directory of the home (the working directory):
// the executable's name without its extension, with ".dat".
SettingsLocation home_settings_location();

// Reports the data layer's messages as lines on stderr, in UTF-8.
class ConsoleReporter : public HostHooks {
public:
    void report(MessageCaption caption, std::string_view sjis_text) override;
    // The console has no settings sheet: a first run happens only through
    // `admin init`, which edits the settings itself.
    bool edit_settings(Configuration& config) override;
};

// A command that takes no arguments: false (and a usage line) when `words`
// holds any.
bool takes_no_arguments(const std::vector<std::string>& words, std::string_view command);

// Terminal texts.
void print_message(const DialogMessage& message);       // stderr, UTF-8
void print_error(std::string_view utf8_line);           // stderr, as given
std::string to_terminal(std::string_view sjis);         // Shift_JIS -> UTF-8
// UTF-8 -> Shift_JIS; false (and a message naming `what`) when the text
// holds a character Shift_JIS cannot write.
bool from_terminal(std::string_view utf8, std::string& sjis, std::string_view what);

class AdminSession {
public:
    enum class Access { read, change };

    AdminSession();

    // The running server's own configuration when the command was sent to
    // it (admin/live_administration.h), the session's copy otherwise.
    Configuration& config() { return live_ != nullptr ? live_->config : config_; }
    ConsoleInput& input() { return input_; }
    const SettingsLocation& location() { return config().location; }
    // The listening socket a changed HTTP port moves: the running server's,
    // or none.
    ListenPortSwitch& ports() { return live_ != nullptr ? live_->ports : no_listener_; }
    // The browsers' connections a user deletion waits for: the running
    // server's, or none.
    LiveConnections& connections() { return live_ != nullptr ? live_->connections : no_connections_; }

    // For every command but `init`: the settings file must exist; `change`
    // also takes the home's instance lock, so no server starts while the
    // files change (and refuses when one runs). In the running server the
    // configuration is already loaded and nothing is taken. kExitOk or an
    // exit status.
    int open(Access access);
    // For `init`: no settings file yet and no server; takes the instance
    // lock and runs the first-run load, in which `hooks` edits the defaults.
    int open_first_run(HostHooks& hooks);
    // The administrator password gate; kExitOk when it passes.
    int pass_gate();
    // open(access), then the gate: what every gated command starts with.
    int open_gated(Access access);

private:
    int guard_against_server();

    const LiveAdministration* live_;
    Configuration config_;
    NoListener no_listener_;
    NoConnections no_connections_;
    ConsoleReporter reporter_;
    ConsoleInput input_;
    InstanceLock instance_lock_;
};

}  // namespace qavo

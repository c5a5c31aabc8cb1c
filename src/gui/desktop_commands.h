// What the tray menu's commands do: a dialog that is already open comes to
// the front instead of a second copy; the password gate guards every
// command but the administrator password and help; then the dialog or the
// action runs against the running server.
#pragma once

#include <functional>

#include "config/configuration.h"
#include "admin/listen_port_switch.h"
#include "admin/poppassd_runner.h"
#include "admin/user_manager.h"
#include "gui/service_control.h"
#include "gui/tray_menu.h"

class QWidget;
class QString;

namespace qavo {

struct DesktopParts {
    Configuration& config;
    ListenPortSwitch& ports;
    LiveConnections& connections;
    PoppassdRunner* poppassd = nullptr;   // none: the user editor cannot pass passwords on
    ServiceControl* services = nullptr;   // none: no service manager
    QWidget* main_window = nullptr;       // owner of the user manager and the gates
    std::function<void()> quit;           // ends the program
};

class DesktopCommands {
public:
    explicit DesktopCommands(DesktopParts parts) : parts_(std::move(parts)) {}

    TrayMenuState menu_state() const;
    void run(TrayCommand command);

private:
    bool passes_gate(QWidget* owner);

    DesktopParts parts_;
};

// The visible top-level window titled `title`, raised and activated; false
// when there is none.
bool raise_open_window(const QString& title);

}  // namespace qavo

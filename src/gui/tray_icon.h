// The notification-area icon (tip "Qavo"): a left or right click opens the
// tray menu at the cursor, built afresh each time so that its texts follow
// the settings. A command runs once the menu has closed. The icon comes back
// by itself when the tray host restarts (Qt watches for a new tray).
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include "gui/desktop_commands.h"

namespace qavo {

class TrayIcon {
public:
    explicit TrayIcon(DesktopCommands& commands);

    void show() { icon_.show(); }
    QMenu& menu() { return menu_; }
    QSystemTrayIcon& icon() { return icon_; }
    // Builds the menu for the current state.
    void rebuild_menu();

private:
    DesktopCommands& commands_;
    QSystemTrayIcon icon_;
    QMenu menu_;
};

}  // namespace qavo

/*
 * Puts an icon in the system tray and refills its menu from the current command state just before
 * it opens.
 */
#include "gui/tray_icon.h"

#include <QCursor>
#include <QTimer>

#include "gui/program_icon.h"

namespace qavo {

TrayIcon::TrayIcon(DesktopCommands& commands) : commands_(commands) {
    menu_.setObjectName("tray_menu");
    icon_.setIcon(program_icon());
    icon_.setToolTip(QStringLiteral("Qavo"));
    icon_.setContextMenu(&menu_);
    QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, [this] { rebuild_menu(); });
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger) {
            menu_.popup(QCursor::pos());
        }
    });
    rebuild_menu();
}

void TrayIcon::rebuild_menu() {
    fill_tray_menu(menu_, commands_.menu_state(), [this](TrayCommand command) {
        // The zero timer defers the command to a later turn of the event loop, so a dialog it
        // opens does not run inside the menu's click handling.
        QTimer::singleShot(0, &menu_, [this, command] { commands_.run(command); });
    });
}

}  // namespace qavo

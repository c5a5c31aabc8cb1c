/*
 * Carries out the tray menu's commands on the parts handed over at construction. For most dialogs,
 * run() first looks for an open window by title, then asks the password gate, and only then builds
 * the dialog and blocks in exec() until it closes. menu_state() supplies what the menu needs to
 * know about the password and the service. The referenced parts must outlive this object.
 */
#include "gui/desktop_commands.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "platform/global_lock.h"
#include "admin/admin_password.h"
#include "gui/admin_password_widget.h"
#include "gui/help_page.h"
#include "gui/password_gate.h"
#include "gui/qt_text.h"
#include "gui/settings_sheet_dialog.h"
#include "gui/shared_book_widget.h"
#include "gui/user_manager_widget.h"
#include "gui/version_widget.h"

namespace qavo {

// Windows are told apart by title alone, so a dialog is found only if its title matches exactly;
// hidden windows are passed over.
bool raise_open_window(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title) {
            window->raise();
            window->activateWindow();
            return true;
        }
    }
    return false;
}

TrayMenuState DesktopCommands::menu_state() const {
    TrayMenuState state;
    {
        // The lock covers just the reading of the settings and is released before the service is
        // queried.
        GlobalLockGuard lock(global_lock());
        state.admin_password_set = admin_password_required(parts_.config.settings);
    }
    // Without a service control, state.service keeps the default of TrayMenuState.
    if (parts_.services != nullptr) {
        state.service = parts_.services->installed() ? ServiceItem::remove : ServiceItem::install;
    }
    return state;
}

bool DesktopCommands::passes_gate(QWidget* owner) { return administrator_password_gate(parts_.config, owner); }

void DesktopCommands::run(TrayCommand command) {
    switch (command) {
        case TrayCommand::settings:
            // The order matters: an open sheet is raised without asking for the password again,
            // and a refused gate means the dialog is never built.
            if (!raise_open_window(SettingsSheetDialog::title()) && passes_gate(nullptr)) {
                SettingsSheetDialog(parts_.config, parts_.ports).exec();
            }
            break;
        case TrayCommand::users:
            if (!raise_open_window(UserManagerWidget::title()) && passes_gate(nullptr)) {
                UserManagerWidget(parts_.config, parts_.connections, parts_.poppassd, parts_.main_window).exec();
            }
            break;
        case TrayCommand::shared_book:
            if (!raise_open_window(SharedBookWidget::title()) && passes_gate(nullptr)) {
                SharedBookWidget(parts_.config).exec();
            }
            break;
        case TrayCommand::admin_password: {
            // This title comes from the dialog's own logic, so the dialog is built first to learn
            // it. It is not visible yet, so the search cannot find this new copy.
            AdminPasswordWidget dialog(parts_.config);
            if (!raise_open_window(dialog.windowTitle())) {
                dialog.exec();
            }
            break;
        }
        case TrayCommand::version:
            if (passes_gate(parts_.main_window)) {
                VersionWidget(parts_.main_window).exec();
            }
            break;
        case TrayCommand::help:
            QDesktopServices::openUrl(QUrl::fromLocalFile(help_page_path()));
            break;
        case TrayCommand::install_service:
            // The null test comes first, so nobody is asked for a password for a command that
            // cannot run.
            if (parts_.services != nullptr && passes_gate(parts_.main_window)) {
                parts_.services->install(parts_.main_window);
            }
            break;
        case TrayCommand::remove_service:
            if (parts_.services != nullptr && passes_gate(parts_.main_window)) {
                parts_.services->remove(parts_.main_window);
            }
            break;
        case TrayCommand::exit:
            // quit may be an empty function, and calling that would throw std::bad_function_call.
            if (passes_gate(parts_.main_window) && parts_.quit) {
                parts_.quit();
            }
            break;
    }
}

}  // namespace qavo

// The tray menu, top to bottom: settings; users, shared address book;
// administrator password (its text tells whether one is set); the service
// item (only with a service manager); help, version; exit. Separators
// between the groups.
#pragma once

#include <functional>

class QMenu;

namespace qavo {

enum class TrayCommand {
    settings,
    users,
    shared_book,
    admin_password,
    remove_service,
    install_service,
    help,
    version,
    exit,
};

enum class ServiceItem { none, install, remove };

struct TrayMenuState {
    bool admin_password_set = false;
    ServiceItem service = ServiceItem::none;
};

// Clears `menu` and fills it; each item runs `run` with its command.
void fill_tray_menu(QMenu& menu, const TrayMenuState& state, const std::function<void(TrayCommand)>& run);

}  // namespace qavo

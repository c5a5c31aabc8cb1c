// The tray menu's service items over the rule that the desktop program and
// the service never serve at once (admin/desktop_service_guard.h): install
// and remove go through the guard, which remembers a service installed
// during the session, and each shows its report in a message box. The
// desktop's start and exit steps (stop a running service, start it again
// or ask) are here too, so the program has one place for the service.
#pragma once

#include "platform/service_manager.h"
#include "admin/desktop_service_guard.h"
#include "gui/service_control.h"

namespace qavo {

class GuardedServiceControl final : public ServiceControl {
public:
    explicit GuardedServiceControl(ServiceManager& manager) : guard_(manager) {}

    // Whether the menu has service items at all (a service manager runs).
    bool available() { return guard_.service_items_shown(); }

    // Before the desktop's own start: a running service is stopped.
    void take_over(QWidget* owner);
    // After the desktop's stop: the service comes back, or the
    // administrator is asked when it was installed during this session.
    void hand_back(QWidget* owner);

    bool installed() const override { return guard_.installed(); }
    void install(QWidget* owner) override;
    void remove(QWidget* owner) override;

private:
    DesktopServiceGuard guard_;
};

}  // namespace qavo

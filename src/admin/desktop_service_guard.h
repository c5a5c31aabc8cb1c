// The rule that the desktop program and the service never serve at once.
// The desktop calls take_over() at its start, before its own start
// sequence: a running service is stopped and remembered. The tray menu's
// install and remove go through here, so the guard knows a service that
// was installed during the session. At its exit, after the server's stop,
// the desktop asks exit_step(): `start` (the service ran before: start it
// again without a question), `ask` (installed during this session: ask
// kStartServiceQuestion, caption "Qavo", Yes/No, and call start_service()
// on Yes) or `nothing`.
#pragma once

#include "platform/service_manager.h"
#include "admin/dialog_message.h"

namespace qavo {

class DesktopServiceGuard {
public:
    enum class ExitStep { nothing, start, ask };

    explicit DesktopServiceGuard(ServiceManager& manager) : manager_(manager) {}

    // The tray menu shows its service items only when this is true.
    bool service_items_shown() { return manager_.available(); }

    // At the desktop's start. The report to show when a running service
    // could not be stopped (the desktop goes on; it will usually find the
    // home's lock held); no text otherwise.
    DialogMessage take_over();

    // The tray menu's items, with their reports.
    DialogMessage install();
    DialogMessage remove();

    ExitStep exit_step() const;
    // Starts the service at the exit; the report only when it failed.
    DialogMessage start_service_at_exit();

    bool installed() const { return installed_; }
    bool was_running() const { return was_running_; }

private:
    ServiceManager& manager_;
    bool installed_ = false;
    bool known_at_start_ = false;
    bool was_running_ = false;
};

}  // namespace qavo

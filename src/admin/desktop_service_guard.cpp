/*
 * Stops a running service at the desktop's start and decides at its exit whether to start it
 * again. take_over() must come first, because exit_step() relies on the state it records.
 */
#include "admin/desktop_service_guard.h"

#include "admin/service_reports.h"

namespace qavo {

DialogMessage DesktopServiceGuard::take_over() {
    if (!manager_.available()) {
        return {};
    }
    ServiceState state = manager_.state();
    installed_ = known_at_start_ = state != ServiceState::not_installed;
    if (state != ServiceState::running) {
        return {};
    }
    // Set before the stop is tried, so exit_step() gives start even if stopping failed.
    was_running_ = true;
    return manager_.stop() ? DialogMessage{} : DialogMessage::failure(kServiceCannotStopMessage);
}

DialogMessage DesktopServiceGuard::install() {
    DialogMessage message = install_service(manager_);
    if (!message.is_failure()) {
        installed_ = true;
    }
    return message;
}

DialogMessage DesktopServiceGuard::remove() {
    DialogMessage message = remove_service(manager_);
    if (!message.is_failure()) {
        installed_ = false;
    }
    return message;
}

DesktopServiceGuard::ExitStep DesktopServiceGuard::exit_step() const {
    // A service removed during the session needs no step, even if it ran before. One that was
    // installed but stopped at the start also gives nothing.
    if (!installed_) {
        return ExitStep::nothing;
    }
    if (was_running_) {
        return ExitStep::start;
    }
    return known_at_start_ ? ExitStep::nothing : ExitStep::ask;
}

DialogMessage DesktopServiceGuard::start_service_at_exit() {
    DialogMessage message = start_service(manager_);
    return message.is_failure() ? message : DialogMessage{};
}

}  // namespace qavo

/*
 * Carries out the service commands through the guard and shows the report each one returns, with
 * no box for an empty report. Handing back first asks the guard which exit step applies, and only
 * then starts the service.
 */
#include "gui/guarded_service_control.h"

#include <QMessageBox>

#include "admin/service_reports.h"
#include "gui/message_box.h"
#include "gui/qt_text.h"

namespace qavo {

void GuardedServiceControl::take_over(QWidget* owner) { show_message(owner, guard_.take_over()); }

void GuardedServiceControl::hand_back(QWidget* owner) {
    switch (guard_.exit_step()) {
    case DesktopServiceGuard::ExitStep::nothing:
        return;
    case DesktopServiceGuard::ExitStep::ask:
        // Closing the box without an answer counts as No, so the service is not started.
        if (QMessageBox::question(owner, QStringLiteral("Qavo"), from_sjis(kStartServiceQuestion),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        break;
    case DesktopServiceGuard::ExitStep::start:
        break;
    }
    show_message(owner, guard_.start_service_at_exit());
}

void GuardedServiceControl::install(QWidget* owner) { show_message(owner, guard_.install()); }

void GuardedServiceControl::remove(QWidget* owner) { show_message(owner, guard_.remove()); }

}  // namespace qavo

/*
 * Passes messages on to a box without an owner and answers true for a settings edit only when the
 * sheet closes as accepted.
 */
#include "gui/desktop_hooks.h"

#include "gui/message_box.h"
#include "gui/settings_sheet_dialog.h"

namespace qavo {

void DesktopHooks::report(MessageCaption caption, std::string_view sjis_text) {
    show_message(nullptr, caption, sjis_text);
}

bool DesktopHooks::edit_settings(Configuration& config) {
    SettingsSheetDialog sheet(config, ports_);
    return sheet.exec() == QDialog::Accepted;
}

}  // namespace qavo

// The settings sheet "Qavo 基本設定": the server, colour and permissions
// pages as tabs with OK and Cancel. A page opens when it is first shown; OK
// confirms every shown page in page order, shows each failed page's message
// and closes (the pages that passed keep their changes).
#pragma once

#include <QDialog>

#include <array>

#include "admin/settings_sheet.h"

class QTabWidget;

namespace qavo {

class ServerPageWidget;
class ColourPageWidget;
class PermissionsPageWidget;

class SettingsSheetDialog : public QDialog {
public:
    SettingsSheetDialog(Configuration& config, ListenPortSwitch& ports, QWidget* parent = nullptr);

    static QString title();

    void accept() override;

private:
    void open_page(int index);

    Configuration& config_;
    ListenPortSwitch& ports_;
    SettingsSheet sheet_;
    QTabWidget* tabs_;
    ServerPageWidget* server_;
    ColourPageWidget* colour_;
    PermissionsPageWidget* permissions_;
    std::array<bool, 3> shown_{};
};

}  // namespace qavo

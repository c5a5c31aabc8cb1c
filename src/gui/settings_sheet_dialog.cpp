/*
 * Lets the user edit three groups of settings in tabs, filling a tab's widgets only when that tab
 * is first opened. open_page takes the values from sheet_ and marks the page in shown_; accept
 * copies the marked pages' fields back into sheet_, which confirms them. Cancel goes to reject, so
 * typed fields are not copied back into sheet_.
 */
#include "gui/settings_sheet_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/colour_page_widget.h"
#include "gui/message_box.h"
#include "gui/permissions_page_widget.h"
#include "gui/place_near_cursor.h"
#include "gui/server_page_widget.h"

namespace qavo {

namespace {
// These values serve both as tab indexes and as indexes into shown_, so they must follow the order
// of the addTab calls, and a fourth page needs a larger array.
enum Page { kServerPage, kColourPage, kPermissionsPage };
}  // namespace

QString SettingsSheetDialog::title() { return QStringLiteral("Qavo 基本設定"); }

SettingsSheetDialog::SettingsSheetDialog(Configuration& config, ListenPortSwitch& ports, QWidget* parent)
    : QDialog(parent), config_(config), ports_(ports), sheet_(config, ports) {
    setWindowTitle(title());
    setObjectName("settings_sheet");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    server_ = new ServerPageWidget(tabs_);
    colour_ = new ColourPageWidget(tabs_);
    permissions_ = new PermissionsPageWidget(tabs_);
    tabs_->addTab(server_, QStringLiteral("サーバー"));
    tabs_->addTab(colour_, QStringLiteral("配色"));
    tabs_->addTab(permissions_, QStringLiteral("変更許可"));
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    // accept is virtual, so this connection reaches the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected after the tabs are added, so the change signal from the first addTab is not seen;
    // the first page is therefore opened by hand.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { open_page(index); });
    open_page(kServerPage);
    place_near_cursor(*this);
}

void SettingsSheetDialog::open_page(int index) {
    // Qt passes -1 when there is no current tab. A page already shown is left alone, since loading
    // it again would overwrite what was typed.
    if (index < 0 || index >= static_cast<int>(shown_.size()) || shown_[index]) {
        return;
    }
    shown_[index] = true;
    switch (index) {
        case kServerPage: {
            ServerPage page(config_, ports_);
            server_->load(sheet_.show_server(), page.initial_focus(),
                          local_browser_addresses(config_.settings.http_port));
            break;
        }
        case kColourPage:
            colour_->load(sheet_.show_colour());
            break;
        case kPermissionsPage:
            permissions_->load(sheet_.show_permissions());
            break;
    }
}

void SettingsSheetDialog::accept() {
    // A page never opened was never loaded, so its fields are not copied over the values in
    // sheet_.
    if (shown_[kServerPage]) sheet_.show_server() = server_->fields();
    if (shown_[kColourPage]) sheet_.show_colour() = colour_->fields();
    if (shown_[kPermissionsPage]) sheet_.show_permissions() = permissions_->fields();
    for (const ConfirmResult& result : sheet_.confirm()) {
        show_message(this, result.message);
    }
    QDialog::accept();
}

}  // namespace qavo

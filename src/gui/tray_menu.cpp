/*
 * Rebuilds a menu from a state value and connects each entry to one callback that receives the
 * entry's command.
 */
#include "gui/tray_menu.h"

#include <QAction>
#include <QMenu>

namespace qavo {

namespace {

void add_item(QMenu& menu, const char16_t* text, TrayCommand command,
              const std::function<void(TrayCommand)>& run) {
    QAction* action = menu.addAction(QString::fromUtf16(text));
    // The lambda copies run and command because the action outlives this call. The menu is the
    // context object, so the connection ends with it.
    QObject::connect(action, &QAction::triggered, &menu, [run, command] { run(command); });
}

}  // namespace

void fill_tray_menu(QMenu& menu, const TrayMenuState& state, const std::function<void(TrayCommand)>& run) {
    // Deletes the actions the menu owns, together with their connections, so repeated calls do not
    // pile up entries.
    menu.clear();
    add_item(menu, u"基本設定(&O)...", TrayCommand::settings, run);
    menu.addSeparator();
    add_item(menu, u"ユーザーの管理(&M)...", TrayCommand::users, run);
    add_item(menu, u"共有アドレス帳(&C)...", TrayCommand::shared_book, run);
    menu.addSeparator();
    add_item(menu, state.admin_password_set ? u"管理者パスワード変更(&P)..." : u"管理者パスワード設定(&P)...",
             TrayCommand::admin_password, run);
    menu.addSeparator();
    if (state.service == ServiceItem::remove) {
        add_item(menu, u"サービス削除(&R)", TrayCommand::remove_service, run);
    } else if (state.service == ServiceItem::install) {
        add_item(menu, u"サービス登録(&I)", TrayCommand::install_service, run);
    }
    // Without a service item the separator above already divides the password entry from help, so
    // no second one is added.
    if (state.service != ServiceItem::none) {
        menu.addSeparator();
    }
    add_item(menu, u"ヘルプ(&H)", TrayCommand::help, run);
    add_item(menu, u"バージョン表示(&A)...", TrayCommand::version, run);
    menu.addSeparator();
    add_item(menu, u"終了(&X)", TrayCommand::exit, run);
}

}  // namespace qavo

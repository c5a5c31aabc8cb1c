/*
 * Checks the tray menu, the commands behind its items and the tray icon against a configuration in
 * a temporary home. A test builds a GuiHome, may store an administrator password, then makes a
 * Desktop whose DesktopCommands works on that configuration; the menu is filled from menu_state(),
 * or a command is run directly. A command that opens a modal window waits for it to close, so the
 * ModalScript steps are queued before run() and answer from the event loop. Results are read from
 * the quit counter, the recorded messages and the item texts.
 */
#include <QDesktopServices>
#include <QMenu>
#include <QtTest>

#include "gui/desktop_commands.h"
#include "gui/help_page.h"
#include "gui/settings_sheet_dialog.h"
#include "gui/tray_icon.h"
#include "gui/tray_menu.h"
#include "support/gui_home.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::GuiHome;
using gui_testing::ModalScript;
using gui_testing::press_later;

namespace {

// The menu as the user sees it: item texts, "-" for a separator.
QStringList items_of(const QMenu& menu) {
    QStringList items;
    for (QAction* action : menu.actions()) {
        // Separators stay in the list, so a position here is the same as in menu.actions().
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return items;
}

// A service manager with no system behind it: install and remove just flip the flag from which the
// menu picks the register or the remove item.
class InstalledFlag : public ServiceControl {
public:
    explicit InstalledFlag(bool installed) : installed_(installed) {}
    bool installed() const override { return installed_; }
    void install(QWidget*) override { installed_ = true; }
    void remove(QWidget*) override { installed_ = false; }

private:
    bool installed_;
};

// Members are built in declaration order and commands is initialised from the others, so it must
// stay last. The quit callback counts calls instead of ending the process. The GuiHome has to
// outlive this object, so tests declare it first.
struct Desktop {
    explicit Desktop(GuiHome& home, ServiceControl* services = nullptr)
        : commands({.config = home.config(),
                    .ports = ports,
                    .connections = connections,
                    .services = services,
                    .main_window = &main_window,
                    .quit = [this] { ++quits; }}) {}

    NoListener ports;
    NoConnections connections;
    QWidget main_window;
    int quits = 0;
    DesktopCommands commands;
};

// Changes the live configuration and the file together. Call it before menu_state() is read, or
// the menu still has the wording for no password.
void set_admin_password(GuiHome& home, const char* password) {
    home.config().settings.admin_password = password;
    QVERIFY(save_settings(home.config()));
}

// Types `password` into the gate's prompt and confirms it.
ModalScript::Action type_password(const QString& password) {
    // The password is captured by value because the action runs later, from the script's timer,
    // when the caller's string may be gone. The OK click is queued, so it comes after this action
    // has returned.
    return [password](QWidget* prompt) {
        prompt->findChild<QLineEdit*>("password")->setText(password);
        gui_testing::press_standard_later(prompt, QDialogButtonBox::Ok);
    };
}

}  // namespace

// Takes the URLs the desktop would open in its browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // setUrlHandler finds this by its name, so it must stay a slot called "open" that takes one
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

class TrayMenuTest : public QObject {
    Q_OBJECT

private slots:
    // Without a service manager the menu has 11 entries: seven items and four separators.
    void menu_without_password_or_service_manager() {
        GuiHome home;
        Desktop desktop(home);
        QMenu menu;
        fill_tray_menu(menu, desktop.commands.menu_state(), [](TrayCommand) {});
        QCOMPARE(items_of(menu),
                 QStringList({QStringLiteral("基本設定(&O)..."), QStringLiteral("-"),
                              QStringLiteral("ユーザーの管理(&M)..."), QStringLiteral("共有アドレス帳(&C)..."),
                              QStringLiteral("-"), QStringLiteral("管理者パスワード設定(&P)..."), QStringLiteral("-"),
                              QStringLiteral("ヘルプ(&H)"), QStringLiteral("バージョン表示(&A)..."),
                              QStringLiteral("-"), QStringLiteral("終了(&X)")}));
    }

    void password_item_reads_change_once_a_password_is_set() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        QMenu menu;
        fill_tray_menu(menu, desktop.commands.menu_state(), [](TrayCommand) {});
        // Index 5 counts separators too: settings 0, separator 1, users 2, shared book 3,
        // separator 4, password 5.
        QCOMPARE(menu.actions().at(5)->text(), QStringLiteral("管理者パスワード変更(&P)..."));
    }

    // Qt Test pairs this slot with the test of the same name through the _data suffix and runs
    // that test once per row.
    void service_item_and_its_separator_with_a_service_manager_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("item");
        QTest::newRow("not installed") << false << QStringLiteral("サービス登録(&I)");
        QTest::newRow("installed") << true << QStringLiteral("サービス削除(&R)");
    }
    void service_item_and_its_separator_with_a_service_manager() {
        QFETCH(bool, installed);
        QFETCH(QString, item);
        GuiHome home;
        InstalledFlag services(installed);
        Desktop desktop(home, &services);
        QMenu menu;
        fill_tray_menu(menu, desktop.commands.menu_state(), [](TrayCommand) {});
        const QStringList items = items_of(menu);
        // The 11 entries of the plain menu plus the service item and one more separator. From
        // index 6 on come a separator, the service item at 7, a separator and help at 9.
        QCOMPARE(items.size(), 13);
        QCOMPARE(items.mid(6, 4), QStringList({QStringLiteral("-"), item, QStringLiteral("-"),
                                               QStringLiteral("ヘルプ(&H)")}));
    }

    void each_item_runs_its_command() {
        GuiHome home;
        QMenu menu;
        std::vector<TrayCommand> ran;
        // The callback records the commands instead of running them, so triggering the items opens
        // no window. A default state gives the menu without a service item.
        fill_tray_menu(menu, TrayMenuState{}, [&](TrayCommand c) { ran.push_back(c); });
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) action->trigger();
        }
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(ran, (std::vector<TrayCommand>{TrayCommand::settings, TrayCommand::users,
                                                 TrayCommand::shared_book, TrayCommand::admin_password,
                                                 TrayCommand::help, TrayCommand::version, TrayCommand::exit}));
    }

    void exit_without_password_acts_at_once() {
        GuiHome home;
        Desktop desktop(home);
        desktop.commands.run(TrayCommand::exit);
        QCOMPARE(desktop.quits, 1);
    }

    void gate_refuses_a_wrong_password_and_the_program_keeps_running() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        ModalScript script;
        // Differs from the stored password in the case of one letter, so a comparison that ignored
        // case would let it through and quits would be 1. The second step answers the error box
        // with OK.
        script.on_dialog("password_prompt", type_password(QStringLiteral("secret"))).on_message();
        desktop.commands.run(TrayCommand::exit);
        QVERIFY(script.wait_done());
        QCOMPARE(desktop.quits, 0);
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, QStringLiteral("管理者用パスワードが違います。"));
    }

    void gate_passes_the_exact_password() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        ModalScript script;
        script.on_dialog("password_prompt", [](QWidget* prompt) {
            gui_testing::save_screenshot(prompt, QStringLiteral("password_prompt"));
            // type_password returns an action, which is called here at once on the prompt, after
            // the picture of the still empty field was taken.
            type_password(QStringLiteral("Secret"))(prompt);
        });
        desktop.commands.run(TrayCommand::exit);
        QVERIFY(script.wait_done());
        QCOMPARE(desktop.quits, 1);
        QVERIFY(script.messages.empty());
    }

    void closing_the_prompt_fails_the_gate() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        ModalScript script;
        script.on_dialog("password_prompt", [](QWidget* prompt) {
            // Queued, so that the step returns before the prompt closes. With the prompt as
            // context the call is dropped if the prompt is destroyed first.
            QTimer::singleShot(0, prompt, [prompt] { static_cast<QDialog*>(prompt)->reject(); });
        });
        desktop.commands.run(TrayCommand::exit);
        QVERIFY(script.wait_done());
        QCOMPARE(desktop.quits, 0);
        // Closing the prompt stops the command silently; it is not reported as a wrong password.
        QVERIFY(script.messages.empty());
    }

    void the_password_item_is_not_gated() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        ModalScript script;
        QString title;
        // A gate prompt in front of this dialog would have another object name, match no step and
        // leave the script waiting.
        script.on_dialog("admin_password_dialog", [&](QWidget* dialog) {
            title = dialog->windowTitle();
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->reject(); });
        });
        desktop.commands.run(TrayCommand::admin_password);
        QVERIFY(script.wait_done());
        QCOMPARE(title, QStringLiteral("管理者パスワード変更"));
    }

    void a_second_open_brings_the_open_sheet_to_the_front() {
        GuiHome home;
        Desktop desktop(home);
        ModalScript script;
        // Stays -1 if the step does not run, which tells that case apart from a count of 0.
        int open_sheets = -1;
        script.on_dialog("settings_sheet", [&](QWidget* sheet) {
            desktop.commands.run(TrayCommand::settings);  // returns at once: the sheet is open
            open_sheets = 0;
            // Counts visible windows by title: 2 would mean that the nested run had opened another
            // sheet beside the first.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == SettingsSheetDialog::title()) ++open_sheets;
            }
            QTimer::singleShot(0, sheet, [sheet] { static_cast<QDialog*>(sheet)->reject(); });
        });
        desktop.commands.run(TrayCommand::settings);
        QVERIFY(script.wait_done());
        QCOMPARE(open_sheets, 1);
    }

    void help_opens_the_help_page_in_the_browser_without_the_gate() {
        GuiHome home;
        set_admin_password(home, "Secret");
        Desktop desktop(home);
        UrlCatcher browser;
        // While this handler is set, file URLs go to the catcher and no real browser starts. No
        // script is queued, so a password prompt would find nobody to answer it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        desktop.commands.run(TrayCommand::help);
        // Removed before the checks, because a failing QCOMPARE returns from the test and would
        // skip it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened[0].toLocalFile(), help_page_path());
        QVERIFY(help_page_path().endsWith(QStringLiteral("/help/qavo-help.html")));
    }

    void tray_icon_has_its_tip_icon_and_menu() {
        GuiHome home;
        Desktop desktop(home);
        TrayIcon tray(desktop.commands);
        QCOMPARE(tray.icon().toolTip(), QStringLiteral("Qavo"));
        QVERIFY(!tray.icon().icon().isNull());
        QCOMPARE(tray.icon().contextMenu(), &tray.menu());
        QCOMPARE(items_of(tray.menu()).size(), 11);
        // The menu follows the settings when it is built again.
        set_admin_password(home, "Secret");
        // The entries were made when the tray icon was built, so a password stored later shows
        // only after this call.
        tray.rebuild_menu();
        QCOMPARE(tray.menu().actions().at(5)->text(), QStringLiteral("管理者パスワード変更(&P)..."));
        tray.menu().popup(QPoint(100, 100));
        // popup() returns without waiting for a choice; the short wait lets the event loop show
        // and paint the menu before it is grabbed.
        QTest::qWait(50);
        gui_testing::save_screenshot(&tray.menu(), QStringLiteral("tray_menu"));
        tray.menu().hide();
    }
};

}  // namespace qavo

// Supplies main() with the application object that the widgets need. The .moc include below brings
// in the meta-object code for the Q_OBJECT classes defined in this .cpp.
QTEST_MAIN(qavo::TrayMenuTest)
#include "tray_menu_test.moc"

// The user editor changing a user's password on the POP3 server through the
// real poppassd, a driver run by tests/integration/test_desktop_poppassd.py, which
// starts Debian's poppassd and names the server and the account in
// QAVO_POPPASSD_SERVER, QAVO_POPPASSD_USER, QAVO_POPPASSD_OLD and
// QAVO_POPPASSD_NEW (without them there is nothing to change, and the test
// is skipped).
#include <QtTest>
#include <QtWidgets>

#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "host/poppassd_exchange.h"
#include "gui/user_manager_widget.h"
#include "support/gui_home.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::GuiHome;
using gui_testing::ModalScript;

class UserEditorPoppassdTest : public QObject {
    Q_OBJECT

private slots:
    void the_new_password_reaches_the_server_then_the_settings() {
        const QByteArray server = qgetenv("QAVO_POPPASSD_SERVER");
        const QByteArray account = qgetenv("QAVO_POPPASSD_USER");
        const QString old_password = QString::fromUtf8(qgetenv("QAVO_POPPASSD_OLD"));
        const QString new_password = QString::fromUtf8(qgetenv("QAVO_POPPASSD_NEW"));
        if (server.isEmpty() || account.isEmpty()) {
            QSKIP("run by test_desktop_poppassd.py, which starts poppassd");
        }
        GuiHome home;
        home.config().settings.fixed_poppassd = true;
        home.config().settings.pop3_server = server.toStdString();
        QVERIFY(save_settings(home.config()));
        const std::string stored_password = old_password.toStdString();
        home.add_user(account.toStdString(), "Carol").password = std::string_view(stored_password);
        QVERIFY(save_settings(home.config()));
        PoppassdExchange poppassd(home.config());
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, &poppassd);
        manager.show();
        manager.findChild<QTreeWidget*>("users")->topLevelItem(0)->setSelected(true);
        ModalScript script;
        script.on_dialog("user_editor", [&new_password](QWidget* editor) {
            QVERIFY(editor->findChild<QCheckBox*>("use_poppassd")->isChecked());
            editor->findChild<QLineEdit*>("password")->setText(new_password);
            editor->findChild<QLineEdit*>("password_again")->setText(new_password);
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        QTest::mouseClick(manager.findChild<QPushButton*>("change"), Qt::LeftButton);
        QVERIFY(script.wait_done(60000));
        QCOMPARE(script.messages.size(), size_t(0));  // no failure told
        auto saved = home.reload();
        const UserRecord* user = find_user_by_pop3_user(saved->users, account.toStdString());
        QVERIFY(user != nullptr);
        QCOMPARE(QString::fromStdString(std::string(user->password.view())), new_password);
    }
};

}  // namespace qavo

QTEST_MAIN(qavo::UserEditorPoppassdTest)
#include "user_editor_poppassd_driver.moc"

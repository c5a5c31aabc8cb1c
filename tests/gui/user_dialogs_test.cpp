/*
 * Drives the user manager window and the editor it opens, then checks what the list shows and what
 * was stored. A test adds users to a GuiHome, builds the manager on its configuration, queues
 * ModalScript steps and clicks a button; the steps fill in the editor and answer message boxes
 * while the click is still being handled. Reading the settings back with reload() shows what
 * reached the file, not just what is in memory. The last test covers the text shortening of the
 * list's delegate without any window.
 */
#include <QtTest>
#include <QtWidgets>

#include "platform/code_page.h"
#include "host/poppassd_exchange.h"
#include "gui/fitted_text_delegate.h"
#include "gui/user_editor_widget.h"
#include "gui/user_manager_widget.h"
#include "support/gui_home.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::GuiHome;
using gui_testing::ModalScript;
using gui_testing::press_later;

namespace {

// Widgets are found by object name, so layout and wording may change freely. A name that does not
// exist gives null, which the callers do not expect.
QPushButton* button(QWidget& window, const char* name) { return window.findChild<QPushButton*>(name); }
QTreeWidget* user_list(QWidget& manager) { return manager.findChild<QTreeWidget*>("users"); }

// User names are stored as code page 932 bytes while the literals here are UTF-8, so both the
// input and the expected values pass through this conversion.
std::string sjis(const char* utf8) { return utf8_to_cp932(utf8); }

// Replaces the text of five fields; an empty QString clears its field. The password goes into both
// boxes so that the two entries agree.
void fill_editor(QWidget* editor, const QString& name, const QString& address, const QString& pop3_user,
                 const QString& password) {
    editor->findChild<QLineEdit*>("name")->setText(name);
    editor->findChild<QLineEdit*>("mail_address")->setText(address);
    editor->findChild<QLineEdit*>("pop3_user")->setText(pop3_user);
    editor->findChild<QLineEdit*>("password")->setText(password);
    editor->findChild<QLineEdit*>("password_again")->setText(password);
}

// Reads the rows from top to bottom as they now stand, so the result shows the effect of sorting.
// Column 0 is the name, 1 the mail address, 2 the POP3 user name.
QStringList column(QTreeWidget* list, int c) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(c);
    return texts;
}

// setSelected adds to what is selected, so the old selection is cleared first. Rows must exist:
// topLevelItem gives null beyond the end.
void select_rows(QTreeWidget* list, std::initializer_list<int> rows) {
    list->clearSelection();
    for (int row : rows) list->topLevelItem(row)->setSelected(true);
}

}  // namespace

// Each test makes its own home and manager, so no users or settings carry over from one to the
// next.
class UserDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void manager_lists_users_and_sorts_by_a_column() {
        GuiHome home;
        home.add_user("taro", sjis("山田太郎"));
        home.add_user("akiko", sjis("佐藤明子"));
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, nullptr);
        manager.show();
        QCOMPARE(manager.windowTitle(), QStringLiteral("Qavo ユーザーの管理"));
        // Before a header click the rows stand in the order in which the users were added.
        QCOMPARE(column(user_list(manager), 2), QStringList({"taro", "akiko"}));
        QVERIFY(!button(manager, "change")->isEnabled());
        QVERIFY(!button(manager, "remove")->isEnabled());
        QVERIFY(button(manager, "add")->isEnabled());
        // The click must land on the header's viewport, in its coordinates: 5 pixels right of the
        // left edge of section 2 and 5 down, which is inside the POP3 user column.
        QTest::mouseClick(user_list(manager)->header()->viewport(), Qt::LeftButton, {},
                          QPoint(user_list(manager)->header()->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(column(user_list(manager), 2), QStringList({"akiko", "taro"}));
        select_rows(user_list(manager), {0});
        QVERIFY(button(manager, "change")->isEnabled());
        QVERIFY(button(manager, "remove")->isEnabled());
        gui_testing::save_screenshot(&manager, QStringLiteral("user_manager"));
    }

    void adding_through_the_editor_saves_the_user_and_adds_its_row() {
        GuiHome home;
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, nullptr);
        manager.show();
        ModalScript script;
        script.on_dialog("user_editor", [](QWidget* editor) {
            QCOMPARE(editor->windowTitle(), QStringLiteral("ユーザーの追加"));
            // The manager was given no poppassd exchange (nullptr), so the editor hides this
            // choice.
            QVERIFY(editor->findChild<QCheckBox*>("use_poppassd")->isHidden());
            // First without a name: told, and the editor stays open.
            fill_editor(editor, QString(), QStringLiteral("hanako@example.jp"), QStringLiteral("hanako"),
                        QStringLiteral("pw"));
            gui_testing::save_screenshot(editor, QStringLiteral("user_editor_add"));
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        script.on_message();
        // The same editor window again, now with the message gone. The other fields still hold
        // what the first step typed, so the name is enough to complete the entry.
        script.on_dialog("user_editor", [](QWidget* editor) {
            editor->findChild<QLineEdit*>("name")->setText(QStringLiteral("鈴木花子"));
            editor->findChild<QCheckBox*>("cc_flag")->setChecked(true);
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        QTest::mouseClick(button(manager, "add"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].text, QStringLiteral("名前を入力してください。"));
        QCOMPARE(column(user_list(manager), 0), QStringList({QStringLiteral("鈴木花子")}));
        // A fresh configuration loaded from the file, so a user who was added in memory but not
        // saved would be missed here.
        auto saved = home.reload();
        const UserRecord* user = find_user_by_pop3_user(saved->users, "hanako");
        QVERIFY(user != nullptr);
        QCOMPARE(user->name.view(), std::string_view(sjis("鈴木花子")));
        QCOMPARE(user->password.view(), std::string_view("pw"));
        QCOMPARE(int(user->cc_flag), 1);
    }

    void change_keeps_the_password_when_left_empty_and_refuses_a_taken_pop3_name() {
        GuiHome home;
        home.add_user("taro", sjis("山田太郎"));
        home.add_user("jiro", sjis("山田次郎"));
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, nullptr);
        manager.show();
        select_rows(user_list(manager), {0});
        ModalScript script;
        script.on_dialog("user_editor", [](QWidget* editor) {
            QCOMPARE(editor->windowTitle(), QStringLiteral("ユーザー設定変更"));
            QCOMPARE(editor->findChild<QLineEdit*>("name")->text(), QStringLiteral("山田太郎"));
            QVERIFY(editor->findChild<QLineEdit*>("password")->text().isEmpty());
            // The name of the other user, so OK is refused and the editor stays open.
            editor->findChild<QLineEdit*>("pop3_user")->setText(QStringLiteral("jiro"));
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        script.on_message();
        script.on_dialog("user_editor", [](QWidget* editor) {
            // The field still holds the refused name, so the user's own is put back. Keeping it
            // must not count as a clash with the user's own record.
            editor->findChild<QLineEdit*>("pop3_user")->setText(QStringLiteral("taro"));
            editor->findChild<QLineEdit*>("mail_address")->setText(QStringLiteral("t.yamada@example.jp"));
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        QTest::mouseClick(button(manager, "change"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].text, QStringLiteral("すでに登録済みのPOP3ユーザー名です。"));
        QCOMPARE(user_list(manager)->topLevelItem(0)->text(1), QStringLiteral("t.yamada@example.jp"));
        auto saved = home.reload();
        const UserRecord* user = find_user_by_pop3_user(saved->users, "taro");
        QVERIFY(user != nullptr);
        QCOMPARE(user->mail_address.view(), std::string_view("t.yamada@example.jp"));
        // add_user stored "pw-" plus the POP3 name. The password field was left empty, and that
        // keeps the old password instead of clearing it.
        QCOMPARE(user->password.view(), std::string_view("pw-taro"));
    }

    // Rows give the answers in order and the users left. Yes, no, yes removes a and c and leaves
    // b; "all" at the first question removes the three without asking again; cancel at the second
    // keeps b and c, but a stays deleted. The texts must match the buttons exactly, half-width
    // kana included, since on_message presses the box's first button when none matches.
    void delete_asks_per_user_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes, no, yes") << QStringList({"はい(&Y)", "いいえ(&N)", "はい(&Y)"}) << QStringList({"b"});
        QTest::newRow("all at the first") << QStringList({"全て削除(&A)"}) << QStringList();
        QTest::newRow("cancel at the second") << QStringList({"はい(&Y)", "ｷｬﾝｾﾙ"}) << QStringList({"b", "c"});
    }
    void delete_asks_per_user() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, left);
        GuiHome home;
        home.add_user("a", "A");
        home.add_user("b", "B");
        home.add_user("c", "C");
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, nullptr);
        manager.show();
        select_rows(user_list(manager), {0, 1, 2});
        ModalScript script;
        QStringList order;
        // A first round looks at the question and closes it. on_window does not add to
        // script.messages, so the list is still empty when the second round starts.
        script.on_window<QMessageBox>([&order](QMessageBox* box) {
            gui_testing::save_screenshot(box, QStringLiteral("delete_question"));
            QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            // findChildren does not promise the order on screen, so the buttons are sorted by
            // their x position to compare them from left to right.
            std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
            for (QPushButton* button : buttons) order << button->text();
            QTimer::singleShot(0, box, [box] { box->reject(); });  // closed: as ｷｬﾝｾﾙ
        });
        QTest::mouseClick(button(manager, "remove"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        // Closing the first question ends the whole run, with no user deleted.
        QCOMPARE(user_list(manager)->topLevelItemCount(), 3);
        QCOMPARE(order, QStringList({"はい(&Y)", "いいえ(&N)", "全て削除(&A)", "ｷｬﾝｾﾙ"}));
        select_rows(user_list(manager), {0, 1, 2});
        // One step per expected question. If fewer questions come than there are answers, steps
        // remain and wait_done fails.
        for (const QString& answer : answers) script.on_message(answer);
        QTest::mouseClick(button(manager, "remove"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages.front().caption, QStringLiteral("削除確認"));
        QCOMPARE(script.messages.front().text, QStringLiteral("A を削除します"));
        QCOMPARE(column(user_list(manager), 2), left);
        auto saved = home.reload();
        QStringList stored;
        // The stored records must match the list in content and order. The size is passed along
        // because a view need not end in a null character.
        for (const auto& user : saved->users.records) {
            stored << QString::fromLatin1(user->pop3_user.view().data(), qsizetype(user->pop3_user.view().size()));
        }
        QCOMPARE(stored, left);
    }

    void add_is_disabled_with_ten_users_and_enabled_after_a_delete() {
        GuiHome home;
        // Ten users, u0 to u9, is the number at which the add button goes off.
        for (int i = 0; i < 10; ++i) home.add_user("u" + std::to_string(i), "U" + std::to_string(i));
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, nullptr);
        manager.show();
        QVERIFY(!button(manager, "add")->isEnabled());
        // Row 3 is u3; with a single user selected the question is still asked, and yes leaves
        // nine.
        select_rows(user_list(manager), {3});
        ModalScript script;
        script.on_message(QStringLiteral("はい(&Y)"));
        QTest::mouseClick(button(manager, "remove"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QCOMPARE(user_list(manager)->topLevelItemCount(), 9);
        QVERIFY(button(manager, "add")->isEnabled());
    }

    void a_poppassd_change_that_fails_stores_nothing() {
        // Loopback, where nothing listens on port 106: the exchange runs for
        // real and cannot connect.
        GuiHome home;
        home.config().settings.fixed_poppassd = true;
        home.config().settings.pop3_server = "127.0.0.3";
        // The server settings are in place and saved before the exchange and the manager are built
        // on this configuration.
        QVERIFY(save_settings(home.config()));
        home.add_user("taro", sjis("山田太郎"));
        PoppassdExchange poppassd(home.config());
        NoConnections connections;
        UserManagerWidget manager(home.config(), connections, &poppassd);
        manager.show();
        select_rows(user_list(manager), {0});
        ModalScript script;
        script.on_dialog("user_editor", [](QWidget* editor) {
            QCheckBox* box = editor->findChild<QCheckBox*>("use_poppassd");
            QVERIFY(box->isVisible());
            QVERIFY(box->isEnabled());
            // With an exchange given and fixed_poppassd set, the box is already checked when the
            // editor opens.
            QVERIFY(box->isChecked());
            editor->findChild<QLineEdit*>("password")->setText(QStringLiteral("New-pass-2"));
            editor->findChild<QLineEdit*>("password_again")->setText(QStringLiteral("New-pass-2"));
            // The name is changed along with the password, to show below that a failed exchange
            // holds back the whole edit and not just the password.
            editor->findChild<QLineEdit*>("name")->setText(QStringLiteral("改名"));
            gui_testing::save_screenshot(editor, QStringLiteral("user_editor_change"));
            gui_testing::press_standard_later(editor, QDialogButtonBox::Ok);
        });
        script.on_message();
        // The editor is still open after the failure message, so it has to be cancelled for the
        // click on "change" to return.
        script.on_dialog("user_editor", [](QWidget* editor) {
            gui_testing::press_standard_later(editor, QDialogButtonBox::Cancel);
        });
        QTest::mouseClick(button(manager, "change"), Qt::LeftButton);
        // Allows a minute instead of the default ten seconds, as a real connection attempt is part
        // of this script.
        QVERIFY(script.wait_done(60000));
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, QStringLiteral("poppassd によるパスワード更新に失敗しました。"));
        auto saved = home.reload();
        const UserRecord* user = find_user_by_pop3_user(saved->users, "taro");
        QVERIFY(user != nullptr);
        QCOMPARE(user->password.view(), std::string_view("pw-taro"));
        QCOMPARE(user->name.view(), std::string_view(sjis("山田太郎")));
    }

    void a_name_too_wide_is_cut_at_a_whole_character() {
        QFont font = QApplication::font();
        QFontMetrics metrics(font);
        const QString name = QStringLiteral("山田太郎山田太郎山田太郎山田太郎");
        // Room for four characters and the dots, plus the 4 pixels that the check below takes off
        // again. The full name has 16 characters, so it has to be cut.
        const int width = metrics.horizontalAdvance(QStringLiteral("山田太郎...")) + 4;
        const QString shown = FittedTextDelegate::fitted(name, metrics, width, 0);
        QVERIFY(shown.endsWith(QStringLiteral("...")));
        // Without its three dots the text must be an exact beginning of the name, which half a
        // character at the cut would break.
        QVERIFY(name.startsWith(shown.chopped(3)));
        QVERIFY(metrics.horizontalAdvance(shown) <= width - 4);
        // A text that fits comes back unchanged, without dots.
        QCOMPARE(FittedTextDelegate::fitted(QStringLiteral("短い"), metrics, 200, 1), QStringLiteral("短い"));
    }
};

}  // namespace qavo

// Font metrics and widgets both need the application object, which this macro creates before the
// tests run.
QTEST_MAIN(qavo::UserDialogsTest)
#include "user_dialogs_test.moc"

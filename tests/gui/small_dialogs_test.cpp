/*
 * Exercises three small dialogs: the shared address book editor, the administrator password dialog
 * and the version dialog. The helpers find widgets by object name and work them with key and mouse
 * events, and a ModalScript answers the message boxes. The book and password tests open several
 * dialogs in turn on one GuiHome, so each dialog starts from what the one before it left in the
 * configuration. Saved results are checked by reloading the settings or by looking for the book's
 * file.
 */
#include <QtTest>
#include <QtWidgets>

#include "config/shared_address_book.h"
#include "gui/admin_password_widget.h"
#include "gui/shared_book_widget.h"
#include "gui/version_widget.h"
#include "platform/files.h"
#include "support/gui_home.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::GuiHome;
using gui_testing::ModalScript;

namespace {

QPushButton* button(QWidget& window, const char* name) { return window.findChild<QPushButton*>(name); }
QTreeWidget* entries(QWidget& editor) { return editor.findChild<QTreeWidget*>("entries"); }
void type(QWidget& window, const char* edit, const QString& text) {
    QLineEdit* field = window.findChild<QLineEdit*>(edit);
    field->clear();
    // Japanese text arrives through an input method, which the test cannot
    // drive: it is put in as the method would commit it.
    bool ascii = true;
    // One character at or above 0x80 sends the whole text through insert(), so mixed text is not
    // split between the two ways.
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(field, text);
    } else {
        field->insert(text);
    }
}
void press(QWidget& window, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(window.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}
// Reads one column from top to bottom, so comparing the result checks the order of the entries as
// well as their text.
QStringList column(QTreeWidget* list, int c) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(c);
    return texts;
}
// Both fields are filled before the click because the add button is disabled in a new editor. A
// refused address brings up its message during this click, so a test that expects one must queue
// the answer beforehand.
void add_entry(QWidget& editor, const QString& name, const QString& address) {
    type(editor, "name", name);
    type(editor, "address", address);
    QTest::mouseClick(button(editor, "add"), Qt::LeftButton);
}
std::string book_file(const GuiHome& home) { return shared_book_file_path(home.location().user_directory); }

}  // namespace

class SmallDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void book_add_shows_the_address_part_and_ok_writes_it() {
        GuiHome home;
        SharedBookWidget editor(home.config());
        editor.show();
        QCOMPARE(editor.windowTitle(), QStringLiteral("Qavo 共有アドレス帳"));
        QVERIFY(!button(editor, "add")->isEnabled());
        add_entry(editor, QStringLiteral("営業部"), QStringLiteral("sales@example.jp"));
        add_entry(editor, QStringLiteral("総務"), QStringLiteral("soumu@example.jp"));
        // Column 1 shows the address in angle brackets although it was typed without them.
        QCOMPARE(column(entries(editor), 1), QStringList({"<sales@example.jp>", "<soumu@example.jp>"}));
        gui_testing::save_screenshot(&editor, QStringLiteral("shared_book"));
        press(editor, QDialogButtonBox::Ok);
        // The reloaded book must equal the one in memory, which ties the file's content to what OK
        // put into the configuration.
        QCOMPARE(home.reload()->shared_book, home.config().shared_book);
        QVERIFY(file_exists(book_file(home)));
        QVERIFY(QString::fromStdString(home.config().shared_book).contains(QStringLiteral("<sales@example.jp>")));
    }

    void book_refuses_an_address_with_no_dot_after_the_at() {
        GuiHome home;
        SharedBookWidget editor(home.config());
        editor.show();
        ModalScript script;
        script.on_message();
        // "someone@localhost" has an @ with no dot after it and is refused. "postmaster" further
        // down has no @ at all and is accepted as a local name.
        add_entry(editor, QStringLiteral("x"), QStringLiteral("someone@localhost"));
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, QStringLiteral("メールアドレスを入力してください"));
        QCOMPARE(entries(editor)->topLevelItemCount(), 0);
        add_entry(editor, QStringLiteral("local"), QStringLiteral("postmaster"));
        QCOMPARE(entries(editor)->topLevelItemCount(), 1);
    }

    // Entry "a" is followed from top to bottom: a b c becomes b a c and then b c a. The selection
    // has to move with it, or the second click on "down" would move another entry.
    void book_moves_keep_the_entry_selected_and_the_ends_disable_the_arrows() {
        GuiHome home;
        SharedBookWidget editor(home.config());
        editor.show();
        add_entry(editor, "a", "a@example.jp");
        add_entry(editor, "b", "b@example.jp");
        add_entry(editor, "c", "c@example.jp");
        entries(editor)->setCurrentItem(entries(editor)->topLevelItem(0));
        QVERIFY(!button(editor, "up")->isEnabled());
        QVERIFY(button(editor, "down")->isEnabled());
        QTest::mouseClick(button(editor, "down"), Qt::LeftButton);
        QCOMPARE(column(entries(editor), 0), QStringList({"b", "a", "c"}));
        QCOMPARE(entries(editor)->currentItem()->text(0), QStringLiteral("a"));
        QTest::mouseClick(button(editor, "down"), Qt::LeftButton);
        QVERIFY(!button(editor, "down")->isEnabled());
        QVERIFY(button(editor, "up")->isEnabled());
        QCOMPARE(column(entries(editor), 0), QStringList({"b", "c", "a"}));
    }

    void book_cancel_leaves_the_file_and_deleting_all_removes_it() {
        GuiHome home;
        {
            // The block destroys this editor before the next one is built, so the next one can
            // take its entries only from the configuration.
            SharedBookWidget editor(home.config());
            editor.show();
            add_entry(editor, "a", "a@example.jp");
            press(editor, QDialogButtonBox::Ok);
        }
        // A copy, so later changes to the configuration cannot alter the value compared against.
        const std::string saved = home.config().shared_book;
        {
            SharedBookWidget editor(home.config());
            editor.show();
            add_entry(editor, "b", "b@example.jp");
            press(editor, QDialogButtonBox::Cancel);
        }
        QCOMPARE(home.config().shared_book, saved);
        QCOMPARE(home.reload()->shared_book, saved);
        {
            SharedBookWidget editor(home.config());
            editor.show();
            entries(editor)->setCurrentItem(entries(editor)->topLevelItem(0));
            QTest::mouseClick(button(editor, "remove"), Qt::LeftButton);
            QCOMPARE(entries(editor)->topLevelItemCount(), 0);
            press(editor, QDialogButtonBox::Ok);
        }
        // Saving an emptied book removes its file instead of leaving an empty one behind.
        QVERIFY(!file_exists(book_file(home)));
    }

    // The stored password decides how the dialog opens. With none it asks for a new password
    // twice; with one it also asks for the old password first, and leaving the new fields blank
    // deletes it.
    void password_set_then_changed_then_deleted() {
        GuiHome home;
        {
            AdminPasswordWidget dialog(home.config());
            dialog.show();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("管理者パスワード設定"));
            QVERIFY(dialog.findChild<QLineEdit*>("third")->isHidden());
            QStringList shown;
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                // Hidden labels are left out here because the third row exists in this form too
                // but is not shown.
                if (!label->isHidden()) shown << label->text();
            }
            QCOMPARE(shown, QStringList({QStringLiteral("パスワード(&N)"), QStringLiteral("パスワード再入力(&R)")}));
            gui_testing::save_screenshot(&dialog, QStringLiteral("admin_password_set"));
            type(dialog, "first", "Secret");
            type(dialog, "second", "Secret");
            ModalScript script;
            script.on_message();
            press(dialog, QDialogButtonBox::Ok);
            QVERIFY(script.wait_done());
            QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo"));
            QCOMPARE(script.messages[0].text, QStringLiteral("パスワードを設定しました。"));
        }
        QCOMPARE(home.reload()->settings.admin_password.view(), std::string_view("Secret"));
        {
            AdminPasswordWidget dialog(home.config());
            dialog.show();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("管理者パスワード変更"));
            QStringList labels;
            // No filter this time: all three labels belong to this form, in the order old, new,
            // new again.
            for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
            QCOMPARE(labels, QStringList({QStringLiteral("旧パスワード(&O)"), QStringLiteral("新パスワード(&N) 入力無しで削除"),
                                          QStringLiteral("新パスワード再入力(&R)")}));
            gui_testing::save_screenshot(&dialog, QStringLiteral("admin_password_change"));
            type(dialog, "first", "secret");  // letter case counts
            ModalScript script;
            script.on_message();
            press(dialog, QDialogButtonBox::Ok);
            QVERIFY(script.wait_done());
            QCOMPARE(script.messages[0].text, QStringLiteral("管理者用旧パスワードが違います。"));
            QVERIFY(dialog.isVisible());  // stays open
            // Just the old password is corrected. The two fields for the new one were never
            // filled, so this OK is a deletion.
            type(dialog, "first", "Secret");
            script.on_message();
            press(dialog, QDialogButtonBox::Ok);
            QVERIFY(script.wait_done());
            // The script keeps its earlier messages, so the second one is at index 1.
            QCOMPARE(script.messages[1].text, QStringLiteral("パスワードを削除しました。"));
        }
        QCOMPARE(home.reload()->settings.admin_password.view(), std::string_view(""));
    }

    void version_dialog_shows_the_version() {
        VersionWidget dialog;
        dialog.show();
        QCOMPARE(dialog.findChild<QLabel*>("title_line")->text(), QStringLiteral("Qavo (solvane Web mail)"));
        QCOMPARE(dialog.findChild<QLabel*>("version_line")->text(), QStringLiteral("Version 1.52"));
        // The label is in full-width letters, so a plain "OK" would not match.
        QCOMPARE(dialog.findChild<QPushButton*>("ok")->text(), QStringLiteral("ＯＫ"));
        gui_testing::save_screenshot(&dialog, QStringLiteral("version_dialog"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The button must both accept the dialog and close it.
        QVERIFY(!dialog.isVisible());
    }
};

}  // namespace qavo

QTEST_MAIN(qavo::SmallDialogsTest)
#include "small_dialogs_test.moc"

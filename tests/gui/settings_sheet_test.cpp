/*
 * Drives the settings sheet as a user would, by typing, clicking and answering the choosers, and
 * then reads the settings back. A test sets starting values in a GuiHome's configuration, builds
 * the sheet on it, works the controls by object name and presses a button. Most results are
 * checked through home.reload(), so they show what was saved and not merely what the sheet held.
 * The home and the listener are declared before the sheet because the sheet is built on them and
 * has to be destroyed first.
 */
#include <QtTest>
#include <QtWidgets>

#include "gui/settings_sheet_dialog.h"
#include "support/gui_home.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::GuiHome;
using gui_testing::ModalScript;

namespace {

// Looks a control up by type and object name. A missing one ends the whole run with its name in
// the output, where a null pointer would crash without saying which control was wanted.
template <typename Control>
Control* control(QWidget& sheet, const char* name) {
    Control* found = sheet.findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no control %s", name);
    return found;
}

// Real key events are sent, so the field's own input handling applies, which setText() would
// partly bypass. The field is cleared first because typing adds to the text already there.
void type(QWidget& sheet, const char* edit, const QString& text) {
    QLineEdit* field = control<QLineEdit>(sheet, edit);
    field->clear();
    QTest::keyClicks(field, text);
}

// The click is delivered synchronously, so the slots behind the button have run when this returns
// and callers can read result() at once.
void press(QWidget& sheet, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(sheet.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}


// The tests pick pages by index: 0 is the server page, 1 the colours and 2 the permissions.
QTabWidget* tabs_of(QWidget& sheet) { return sheet.findChild<QTabWidget*>(); }

}  // namespace

class SettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void server_page_opens_with_the_settings_and_the_addresses() {
        GuiHome home;
        home.config().settings.http_port = 8080;
        home.config().settings.smtp_port = 25;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Qavo 基本設定"));
        QCOMPARE(tabs_of(sheet)->count(), 3);
        QCOMPARE(tabs_of(sheet)->tabText(0), QStringLiteral("サーバー"));
        QCOMPARE(tabs_of(sheet)->tabText(1), QStringLiteral("配色"));
        QCOMPARE(tabs_of(sheet)->tabText(2), QStringLiteral("変更許可"));
        QCOMPARE(control<QLineEdit>(sheet, "http_port")->text(), QStringLiteral("8080"));
        // A port with a known service name is shown by that name, so 25 reads "smtp", while 8080
        // above stays a number.
        QCOMPARE(control<QLineEdit>(sheet, "smtp_port")->text(), QStringLiteral("smtp"));
        QVERIFY(control<QLabel>(sheet, "address_by_name")->text().startsWith(QStringLiteral("http://")));
        QVERIFY(control<QLabel>(sheet, "address_by_name")->text().endsWith(QStringLiteral(":8080")));
        QCOMPARE(sheet.findChildren<QDialogButtonBox*>().size(), 1);
        QCOMPARE(sheet.findChild<QDialogButtonBox*>()->buttons().size(), 2);  // OK and ｷｬﾝｾﾙ
        gui_testing::save_screenshot(&sheet, QStringLiteral("settings_server_page"));
    }

    void typed_server_fields_reach_the_settings_file() {
        GuiHome home;
        // Starting from 2525 makes the stored 25 proof that the typed name was looked up and
        // saved.
        home.config().settings.smtp_port = 2525;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        type(sheet, "smtp_server", QStringLiteral("mail.example.jp"));
        type(sheet, "pop3_server", QStringLiteral("pop.example.jp"));
        // The name is accepted in upper case too and is stored as the number 25.
        type(sheet, "smtp_port", QStringLiteral("SMTP"));
        type(sheet, "pop3_port", QStringLiteral("1110"));
        type(sheet, "sent_log_kbytes", QStringLiteral("0"));
        control<QCheckBox>(sheet, "remote_control")->click();
        control<QComboBox>(sheet, "language")->setCurrentIndex(1);
        // Read after the click but before OK. The check below expects the opposite value in the
        // file, so it also requires that a click alone leaves the configuration unchanged.
        const bool remote_before = home.config().settings.remote_control;
        press(sheet, QDialogButtonBox::Ok);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        auto saved = home.reload();
        QCOMPARE(saved->settings.smtp_server.view(), std::string_view("mail.example.jp"));
        QCOMPARE(saved->settings.pop3_server.view(), std::string_view("pop.example.jp"));
        QCOMPARE(int(saved->settings.smtp_port), 25);
        QCOMPARE(int(saved->settings.pop3_port), 1110);
        QCOMPARE(saved->settings.sent_log_kbytes, 0);
        QCOMPARE(bool(saved->settings.remote_control), !remote_before);
        // The stored language is one more than the list index: entry 1 was chosen and 2 is saved.
        QCOMPARE(int(saved->settings.top_page_language), 2);
    }

    void chosen_protection_reaches_the_settings_file() {
        GuiHome home;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        QCOMPARE(control<QComboBox>(sheet, "pop3_security")->count(), 3);
        control<QComboBox>(sheet, "pop3_security")->setCurrentIndex(2);  // POP3S
        control<QComboBox>(sheet, "smtp_security")->setCurrentIndex(1);  // STARTTLS
        control<QCheckBox>(sheet, "smtp_auth")->click();
        type(sheet, "tls_ca_file", QStringLiteral("/etc/qavo/ca.pem"));
        press(sheet, QDialogButtonBox::Ok);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        auto saved = home.reload();
        // The protection lists store the index itself, 2 and 1 here, unlike the language list with
        // its offset of one.
        QCOMPARE(int(saved->settings.pop3_security), 2);
        QCOMPARE(int(saved->settings.smtp_security), 1);
        QVERIFY(bool(saved->settings.smtp_auth));
        // Turning on authentication must not turn on the plain-text setting along with it.
        QVERIFY(!bool(saved->settings.smtp_auth_plaintext));
        QCOMPARE(saved->settings.tls_ca_file.view(), std::string_view("/etc/qavo/ca.pem"));
        gui_testing::save_screenshot(&sheet, QStringLiteral("settings_server_page_protection"));
    }

    // Each row names one field, a text that it must refuse and the message expected for it. QtTest
    // stores the plain literals as QString, which matches the column type.
    void failed_checks_are_told_and_store_nothing_of_the_page_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown SMTP port name") << "smtp_port" << "no-such-service"
                                                << QStringLiteral("SMTPポートの名称が正しくありません。");
        QTest::newRow("unknown HTTP port name") << "http_port" << "no-such-service"
                                                << QStringLiteral("HTTPポートの名称が正しくありません。");
        QTest::newRow("log size above 30000") << "sent_log_kbytes" << "70000"
                                              << QStringLiteral("送信ログサイズの上限値が大きすぎます。");
    }
    void failed_checks_are_told_and_store_nothing_of_the_page() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        GuiHome home;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        // A valid change is made next to the bad one, so the test can tell whether a failed check
        // holds back the whole page or just the faulty field.
        type(sheet, "smtp_server", QStringLiteral("changed.example.jp"));
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call.
        type(sheet, field.toLatin1().constData(), text);
        ModalScript script;
        // Queued before OK is pressed, because the message comes up as a result of that press and
        // needs an answer waiting.
        script.on_message();
        press(sheet, QDialogButtonBox::Ok);
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, message);
        // The sheet closes all the same; the page stored nothing.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(home.reload()->settings.smtp_server.view(), std::string_view(""));
    }

    // The typed text differs from the starting value, so a cancel that saved anyway would show up
    // in the reloaded file.
    void cancel_leaves_the_settings_file_as_it_was() {
        GuiHome home;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        type(sheet, "smtp_server", QStringLiteral("cancelled.example.jp"));
        press(sheet, QDialogButtonBox::Cancel);
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(home.reload()->settings.smtp_server.view(), std::string_view(""));
    }

    void picked_colour_checks_its_box_and_is_stored() {
        GuiHome home;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        tabs_of(sheet)->setCurrentIndex(1);
        // Checked before the pick, so that the box being ticked later can only come from choosing
        // a colour.
        QVERIFY(!control<QCheckBox>(sheet, "user_defined_link")->isChecked());
        ModalScript script;
        script.on_window<QColorDialog>([](QColorDialog* chooser) {
            chooser->setCurrentColor(QColor(0x12, 0x34, 0x56));
            // A zero timer puts the accept off until control is back in the event loop, after this
            // callback has set the colour.
            QTimer::singleShot(0, chooser, &QDialog::accept);
        });
        QTest::mouseClick(control<QPushButton>(sheet, "choose_link"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QVERIFY(control<QCheckBox>(sheet, "user_defined_link")->isChecked());
        QCOMPARE(control<QFrame>(sheet, "swatch_link")->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
        gui_testing::save_screenshot(&sheet, QStringLiteral("settings_colour_page"));
        QTest::mouseClick(control<QRadioButton>(sheet, "background_mode_2"), Qt::LeftButton);
        type(sheet, "background_image", QStringLiteral("/srv/back.gif"));
        press(sheet, QDialogButtonBox::Ok);
        auto saved = home.reload();
        QVERIFY(saved->settings.link_color_set);
        // Red is in the high byte and blue in the low one: 0x12, 0x34 and 0x56 become 0x123456.
        QCOMPARE(saved->settings.link_color, std::uint32_t(0x123456));
        QCOMPARE(saved->settings.background_mode, 2);
        QCOMPARE(saved->settings.background_image.view(), std::string_view("/srv/back.gif"));
    }

    void the_choosers_fill_the_image_and_folder_fields() {
        GuiHome home;
        const QString image = QString::fromStdString(home.dir()) + QStringLiteral("/back.gif");
        // The empty file has to exist for the chooser to select it. The temporary QFile closes it
        // again at the end of the statement.
        QFile(image).open(QIODevice::WriteOnly);
        const QString folder = QString::fromStdString(home.dir()) + QStringLiteral("/logs");
        QDir().mkpath(folder);
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        ModalScript script;
        QString folder_title;
        script.on_window<QFileDialog>([&](QFileDialog* chooser) {
            folder_title = chooser->windowTitle();
            // The folder chosen as a person does: by entering it. (Selecting
            // it from its parent races with the dialog's listing of the
            // parent, and then the parent is what comes back.)
            chooser->setDirectory(folder);
            QTimer::singleShot(0, chooser, &QDialog::accept);
        });
        QTest::mouseClick(control<QPushButton>(sheet, "browse_log_folder"), Qt::LeftButton);
        // The folder step must be finished before the same script is given the image step below.
        QVERIFY(script.wait_done());
        QCOMPARE(folder_title, QStringLiteral("フォルダを選択してください"));
        QCOMPARE(control<QLineEdit>(sheet, "log_folder")->text(), folder);

        tabs_of(sheet)->setCurrentIndex(1);
        QString image_title;
        QStringList filters;
        script.on_window<QFileDialog>([&](QFileDialog* chooser) {
            image_title = chooser->windowTitle();
            filters = chooser->nameFilters();
            chooser->selectFile(image);
            QTimer::singleShot(0, chooser, &QDialog::accept);
        });
        QTest::mouseClick(control<QPushButton>(sheet, "browse_background_image"), Qt::LeftButton);
        QVERIFY(script.wait_done());
        QCOMPARE(image_title, QStringLiteral("背景画像ファイルの選択"));
        QCOMPARE(filters.size(), 2);
        QCOMPARE(control<QLineEdit>(sheet, "background_image")->text(), image);
        // Choosing an image also selects background mode 2, without a click on the radio button.
        QVERIFY(control<QRadioButton>(sheet, "background_mode_2")->isChecked());
        press(sheet, QDialogButtonBox::Ok);
        auto saved = home.reload();
        QCOMPARE(QString::fromStdString(std::string(saved->settings.background_image.view())), image);
        QCOMPARE(saved->settings.background_mode, 2);
        QCOMPARE(QString::fromStdString(std::string(saved->settings.log_folder.view())), folder);
    }

    // The fixed value and its label are enabled exactly while users may not change the setting. It
    // starts as not allowed, so the controls are enabled; one click disables them and a second
    // enables them again.
    void permissions_page_enabling_rule_and_counts() {
        GuiHome home;
        home.config().settings.may_change_upload_no = false;
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        tabs_of(sheet)->setCurrentIndex(2);
        QCheckBox* may_change = control<QCheckBox>(sheet, "may_change_upload_no");
        QComboBox* fixed = control<QComboBox>(sheet, "fixed_upload_no");
        QLabel* label = control<QLabel>(sheet, "fixed_label_upload_no");
        QVERIFY(fixed->isEnabled());
        QVERIFY(label->isEnabled());
        QTest::mouseClick(may_change, Qt::LeftButton);
        QVERIFY(!fixed->isEnabled());
        QVERIFY(!label->isEnabled());
        QTest::mouseClick(may_change, Qt::LeftButton);
        QVERIFY(fixed->isEnabled());
        // List index 4 is saved as upload number 5, again one more than the index.
        fixed->setCurrentIndex(4);
        gui_testing::save_screenshot(&sheet, QStringLiteral("settings_permissions_page"));
        // The count and quotation edits take text once users may not change them.
        for (const char* box : {"may_change_row_count", "may_change_column_count", "may_change_quotation"}) {
            control<QCheckBox>(sheet, box)->setChecked(false);
        }
        // The field has to be enabled before typing, since a disabled widget ignores key events.
        QVERIFY(control<QLineEdit>(sheet, "fixed_column_count")->isEnabled());
        type(sheet, "fixed_row_count", QStringLiteral("31"));
        type(sheet, "fixed_column_count", QStringLiteral("200"));
        // The trailing space is part of the value and must survive saving.
        type(sheet, "fixed_quotation", QStringLiteral("| "));
        press(sheet, QDialogButtonBox::Ok);
        auto saved = home.reload();
        // The typed 31 is not what is stored: 10 comes back, and no message is expected on the
        // way. The 200 typed for the column count is kept as it is.
        QCOMPARE(saved->settings.fixed_row_count, 10);
        QCOMPARE(saved->settings.fixed_column_count, 200);
        QCOMPARE(saved->settings.fixed_upload_no, 5);
        QCOMPARE(saved->settings.fixed_quotation.view(), std::string_view("| "));
        QVERIFY(!saved->settings.may_change_column_count);
    }

    // OK is pressed while the permissions page has never been opened. If that page wrote its
    // controls back regardless, the 99 would be replaced by something its controls can hold.
    void a_page_never_shown_keeps_its_fields() {
        GuiHome home;
        home.config().settings.fixed_row_count = 99;  // no control would show this
        NoListener ports;
        SettingsSheetDialog sheet(home.config(), ports);
        sheet.show();
        press(sheet, QDialogButtonBox::Ok);
        QCOMPARE(home.config().settings.fixed_row_count, 99);
    }
};

}  // namespace qavo

QTEST_MAIN(qavo::SettingsSheetTest)
#include "settings_sheet_test.moc"

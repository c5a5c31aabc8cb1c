/*
 * Lays out the server page and carries its values between ServerPageFields and the controls. The
 * constructor makes the controls, load() fills them and fields() collects them into a new value,
 * so edits reach the caller only when it calls fields(). Texts cross between Shift_JIS and Qt's
 * strings on the way, and drop-down choices travel as item positions. Port numbers and the log
 * size stay plain text here, without a check of their form or range. A new setting needs a
 * control, a line in load() and a line in fields().
 */
#include "gui/server_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt_text.h"

namespace qavo {

namespace {

void set_text(QLineEdit* edit, const std::string& sjis) { edit->setText(from_sjis(sjis)); }
std::string text_of(const QLineEdit* edit) { return to_sjis(edit->text()); }

}  // namespace

// The header gives the member pointers no initial value, so each has to be set here or in
// make_protection_group(), called at the end; load() and fields() use them without a null check.
ServerPageWidget::ServerPageWidget(QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);

    auto* addresses = new QGroupBox(QStringLiteral("ブラウザ上で入力するアドレス"), this);
    auto* address_lines = new QVBoxLayout(addresses);
    address_by_name_ = new QLabel(addresses);
    address_by_name_->setObjectName("address_by_name");
    // Lets the address be marked and copied with the mouse, though it cannot be edited.
    address_by_name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_by_number_ = new QLabel(addresses);
    address_by_number_->setObjectName("address_by_number");
    address_by_number_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_lines->addWidget(address_by_name_);
    address_lines->addWidget(address_by_number_);
    page->addWidget(addresses);

    auto* form = new QFormLayout;
    // Made in the order of the rows, because Qt's default tab order follows the order of creation.
    smtp_server_ = add_edit("smtp_server");
    pop3_server_ = add_edit("pop3_server");
    top_page_ = add_edit("top_page");
    http_port_ = add_edit("http_port");
    smtp_port_ = add_edit("smtp_port");
    pop3_port_ = add_edit("pop3_port");
    language_ = new QComboBox(this);
    language_->setObjectName("language");
    // The positions 0, 1 and 2 are what language_item holds, so reordering the items would change
    // the meaning of that field.
    language_->addItems({QStringLiteral("日本語"), QStringLiteral("英語"), QStringLiteral("日本語/英語")});
    // addRow() with a text and a widget makes the label and ties it to the widget, so the shortcut
    // S moves to the SMTP server.
    form->addRow(QStringLiteral("SMTPサーバー名(&S)"), smtp_server_);
    form->addRow(QStringLiteral("POP3サーバー名(&P)"), pop3_server_);
    form->addRow(QStringLiteral("Qavoのトップページ名(&T)"), top_page_);
    form->addRow(QStringLiteral("HTTPポート番号(&H)"), http_port_);
    form->addRow(QStringLiteral("SMTPポート番号(&M)"), smtp_port_);
    form->addRow(QStringLiteral("POP3ポート番号(&O)"), pop3_port_);
    form->addRow(QStringLiteral("トップページの言語(&L)"), language_);
    page->addLayout(form);

    browser_registration_ =
        add_box(QStringLiteral("ブラウザ上からユーザーの追加ができるようにする(&N)"), "browser_registration");
    browser_auth_ = add_box(QStringLiteral("ブラウザの認証機構を使う(&A)"), "browser_auth");
    login_by_name_ = add_box(QStringLiteral("名前によるログイン許可(&G)"), "login_by_name");
    // The shortcut mark stands inside the word, so the box shows JavaScript with J as its shortcut
    // letter.
    close_browser_ = add_box(QStringLiteral("読み書き終了でブラウザも終了(&JavaScript 使用)"), "close_browser");
    remote_control_ = add_box(QStringLiteral("遠隔操作を許可する(&R)"), "remote_control");
    add_date_field_ = add_box(QStringLiteral("Dateフィールドを付加(&D)"), "add_date_field");
    add_message_id_field_ = add_box(QStringLiteral("Message-IDフィールドを付加(&E)"), "add_message_id_field");
    for (QCheckBox* box : {browser_registration_, browser_auth_, login_by_name_, close_browser_,
                           remote_control_, add_date_field_, add_message_id_field_}) {
        page->addWidget(box);
    }

    auto* log = new QFormLayout;
    auto* size_row = new QHBoxLayout;
    sent_log_kbytes_ = add_edit("sent_log_kbytes");
    size_row->addWidget(sent_log_kbytes_);
    size_row->addWidget(new QLabel(QStringLiteral("KBytes"), this));
    // The row's field is a layout, which addRow() cannot tie to a label, so the label is made by
    // hand and its buddy set; otherwise the shortcut X would not reach the edit.
    auto* size_label = new QLabel(QStringLiteral("送信ログサイズ(&X)"), this);
    size_label->setBuddy(sent_log_kbytes_);
    log->addRow(size_label, size_row);
    auto* folder_row = new QHBoxLayout;
    log_folder_ = add_edit("log_folder");
    auto* browse = new QPushButton(QStringLiteral("参照..."), this);
    browse->setObjectName("browse_log_folder");
    connect(browse, &QPushButton::clicked, this, [this] { choose_log_folder(); });
    folder_row->addWidget(log_folder_);
    folder_row->addWidget(browse);
    auto* folder_label = new QLabel(QStringLiteral("ログを保存するフォルダ(&F)"), this);
    folder_label->setBuddy(log_folder_);
    log->addRow(folder_label, folder_row);
    page->addLayout(log);
    page->addWidget(make_protection_group());
}

// TLS to the mail servers, SMTP AUTH and HTTPS for the browsers; the
// choices are in the order of the settings' words (none, stls or
// starttls, tls).
QGroupBox* ServerPageWidget::make_protection_group() {
    auto* group = new QGroupBox(QStringLiteral("接続の保護"), this);
    auto* form = new QFormLayout(group);
    pop3_security_ = new QComboBox(group);
    pop3_security_->setObjectName("pop3_security");
    pop3_security_->addItems({QStringLiteral("なし"), QStringLiteral("STLS"), QStringLiteral("POP3S (TLS)")});
    smtp_security_ = new QComboBox(group);
    smtp_security_->setObjectName("smtp_security");
    smtp_security_->addItems({QStringLiteral("なし"), QStringLiteral("STARTTLS"), QStringLiteral("SMTPS (TLS)")});
    // add_edit() and add_box() give the page as parent; the form's addRow() then moves the control
    // into the group box.
    tls_ca_file_ = add_edit("tls_ca_file");
    https_port_ = add_edit("https_port");
    https_certificate_ = add_edit("https_certificate");
    https_key_ = add_edit("https_key");
    form->addRow(QStringLiteral("POP3の暗号化"), pop3_security_);
    form->addRow(QStringLiteral("SMTPの暗号化"), smtp_security_);
    smtp_auth_ = add_box(QStringLiteral("SMTP認証を使う (POP3ユーザー名とパスワード)"), "smtp_auth");
    // Neither SMTP AUTH box enables or disables the other; the page passes on each combination as
    // set.
    smtp_auth_plaintext_ = add_box(QStringLiteral("暗号化なしでもパスワードを送る"), "smtp_auth_plaintext");
    form->addRow(smtp_auth_);
    form->addRow(smtp_auth_plaintext_);
    form->addRow(QStringLiteral("CAファイル (空欄: システムのもの)"), tls_ca_file_);
    form->addRow(QStringLiteral("HTTPSポート番号 (0: 使わない)"), https_port_);
    form->addRow(QStringLiteral("証明書ファイル (PEM)"), https_certificate_);
    form->addRow(QStringLiteral("秘密鍵ファイル (PEM)"), https_key_);
    http_redirect_ = add_box(QStringLiteral("HTTPへの接続をHTTPSへ転送する"), "http_redirect");
    http_off_ = add_box(QStringLiteral("HTTPポートを開かない"), "http_off");
    form->addRow(http_redirect_);
    form->addRow(http_off_);
    return group;
}

// The name becomes the object name, under which findChild() finds the control; it does not appear
// on the page.
QLineEdit* ServerPageWidget::add_edit(const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    return edit;
}

QCheckBox* ServerPageWidget::add_box(const QString& label, const char* name) {
    auto* box = new QCheckBox(label, this);
    box->setObjectName(name);
    return box;
}

// Opens at the folder now in the edit. The choice only replaces the edit's text, so it reaches the
// caller like a typed one, through fields().
void ServerPageWidget::choose_log_folder() {
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("フォルダを選択してください"),
                                                       log_folder_->text());
    // Cancelling gives an empty string, and the text then stays as it was.
    if (!folder.isEmpty()) {
        log_folder_->setText(folder);
    }
}

// Replaces all values the page shows, including edits not yet read back. The two addresses are
// only displayed, and fields() does not return them. Keyboard focus goes to the HTTP port when
// asked for; with any other focus value it goes to the SMTP server.
void ServerPageWidget::load(const ServerPageFields& f, ServerPageFocus focus,
                            const BrowserAddresses& addresses) {
    address_by_name_->setText(from_sjis(addresses.by_name));
    address_by_number_->setText(from_sjis(addresses.by_address));
    set_text(smtp_server_, f.smtp_server);
    set_text(pop3_server_, f.pop3_server);
    set_text(top_page_, f.top_page);
    set_text(http_port_, f.http_port);
    set_text(smtp_port_, f.smtp_port);
    set_text(pop3_port_, f.pop3_port);
    // An item position outside 0 to 2 would leave the list without a choice, and fields() would
    // then return -1.
    language_->setCurrentIndex(f.language_item);
    browser_registration_->setChecked(f.browser_registration);
    browser_auth_->setChecked(f.browser_auth);
    login_by_name_->setChecked(f.login_by_name);
    close_browser_->setChecked(f.close_browser);
    remote_control_->setChecked(f.remote_control);
    add_date_field_->setChecked(f.add_date_field);
    add_message_id_field_->setChecked(f.add_message_id_field);
    set_text(sent_log_kbytes_, f.sent_log_kbytes);
    set_text(log_folder_, f.log_folder);
    pop3_security_->setCurrentIndex(f.pop3_security_item);
    smtp_security_->setCurrentIndex(f.smtp_security_item);
    smtp_auth_->setChecked(f.smtp_auth);
    smtp_auth_plaintext_->setChecked(f.smtp_auth_plaintext);
    set_text(tls_ca_file_, f.tls_ca_file);
    set_text(https_port_, f.https_port);
    set_text(https_certificate_, f.https_certificate);
    set_text(https_key_, f.https_key);
    http_redirect_->setChecked(f.http_redirect);
    http_off_->setChecked(f.http_off);
    (focus == ServerPageFocus::http_port ? http_port_ : smtp_server_)->setFocus();
}

// Mirrors load() field by field, apart from addresses and focus; a field left out here would come
// back with its initial value whatever the page shows.
ServerPageFields ServerPageWidget::fields() const {
    ServerPageFields f;
    f.smtp_server = text_of(smtp_server_);
    f.pop3_server = text_of(pop3_server_);
    f.top_page = text_of(top_page_);
    f.http_port = text_of(http_port_);
    f.smtp_port = text_of(smtp_port_);
    f.pop3_port = text_of(pop3_port_);
    f.language_item = language_->currentIndex();
    f.browser_registration = browser_registration_->isChecked();
    f.browser_auth = browser_auth_->isChecked();
    f.login_by_name = login_by_name_->isChecked();
    f.close_browser = close_browser_->isChecked();
    f.remote_control = remote_control_->isChecked();
    f.add_date_field = add_date_field_->isChecked();
    f.add_message_id_field = add_message_id_field_->isChecked();
    f.sent_log_kbytes = text_of(sent_log_kbytes_);
    f.log_folder = text_of(log_folder_);
    f.pop3_security_item = pop3_security_->currentIndex();
    f.smtp_security_item = smtp_security_->currentIndex();
    f.smtp_auth = smtp_auth_->isChecked();
    f.smtp_auth_plaintext = smtp_auth_plaintext_->isChecked();
    f.tls_ca_file = text_of(tls_ca_file_);
    f.https_port = text_of(https_port_);
    f.https_certificate = text_of(https_certificate_);
    f.https_key = text_of(https_key_);
    f.http_redirect = http_redirect_->isChecked();
    f.http_off = http_off_->isChecked();
    return f;
}

}  // namespace qavo

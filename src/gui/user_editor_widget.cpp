/*
 * Presents one user's data for adding or changing, with logic_ supplying the texts, the initial
 * values and the checks. The constructor builds the widgets and then opens the record; a message
 * from that step waits in opening_ until exec, which shows it in place of the editor. On OK,
 * accept gathers the widgets into a UserEditorFields and closes only when logic_ has stored them.
 * Text crosses between Qt strings and Shift_JIS at this border.
 */
#include "gui/user_editor_widget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/message_box.h"
#include "gui/place_near_cursor.h"
#include "gui/qt_text.h"

namespace qavo {

UserEditorWidget::UserEditorWidget(Configuration& config, EditorMode mode, std::string_view selected_pop3_user,
                                   PoppassdRunner* poppassd, QWidget* parent)
    : QDialog(parent), logic_(config, mode, selected_pop3_user, poppassd) {
    setObjectName("user_editor");
    // logic_ is built in the initializer list, so its title and labels can be asked for here.
    setWindowTitle(from_sjis(logic_.title()));
    auto* grid = new QGridLayout(this);
    // Rows 0 to 4 belong to these edits; the check boxes and buttons below take rows 5 to 8, so a
    // new edit means renumbering them.
    name_ = add_edit(0, QStringLiteral("名前(&N)"), "name");
    mail_address_ = add_edit(1, QStringLiteral("メールアドレス(&M)"), "mail_address");
    pop3_user_ = add_edit(2, QStringLiteral("POP3ユーザー名(&U)"), "pop3_user");
    password_ = add_edit(3, from_sjis(logic_.password_label()), "password", true);
    password_again_ = add_edit(4, from_sjis(logic_.password_again_label()), "password_again", true);
    use_poppassd_ = new QCheckBox(QStringLiteral("poppassd を使用して更新(&D)"), this);
    use_poppassd_->setObjectName("use_poppassd");
    use_poppassd_->setVisible(logic_.poppassd_box_shown());
    use_poppassd_->setEnabled(logic_.poppassd_box_enabled());
    cc_flag_ = new QCheckBox(QStringLiteral("CC を入力可能にする(&C)"), this);
    cc_flag_->setObjectName("cc_flag");
    bcc_flag_ = new QCheckBox(QStringLiteral("BCC を入力可能にする(&B)"), this);
    bcc_flag_->setObjectName("bcc_flag");
    grid->addWidget(use_poppassd_, 5, 0, 1, 2);
    grid->addWidget(cc_flag_, 6, 0, 1, 2);
    grid->addWidget(bcc_flag_, 7, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 8, 0, 1, 2);

    UserEditorFields opened;
    // A constructor cannot refuse to show the dialog, so the result is kept for exec. The two
    // password edits are not filled from the record and start blank.
    opening_ = logic_.open(opened);
    name_->setText(from_sjis(opened.name));
    mail_address_->setText(from_sjis(opened.mail_address));
    pop3_user_->setText(from_sjis(opened.pop3_user));
    use_poppassd_->setChecked(opened.use_poppassd);
    cc_flag_->setChecked(opened.cc_flag);
    bcc_flag_->setChecked(opened.bcc_flag);
    place_near_cursor(*this);
    name_->setFocus();
}

QLineEdit* UserEditorWidget::add_edit(int row, const QString& label, const char* name, bool password) {
    // The dialog's layout must already be the grid, since the cast is unchecked; the constructor
    // creates it before the first call.
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setMinimumWidth(240);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    auto* caption = new QLabel(label, this);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

int UserEditorWidget::exec() {
    if (opening_) {
        // This dialog is not visible at that point, so the message belongs to the parent. The
        // caller sees Rejected, just as after Cancel.
        show_message(parentWidget(), opening_);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

UserEditorFields UserEditorWidget::fields() const {
    UserEditorFields f;
    f.name = to_sjis(name_->text());
    f.mail_address = to_sjis(mail_address_->text());
    f.pop3_user = to_sjis(pop3_user_->text());
    f.password = to_sjis(password_->text());
    f.password_again = to_sjis(password_again_->text());
    // A hidden check box can still be checked, because the constructor sets it from the record
    // without regard to visibility; it counts only when the user could see it.
    f.use_poppassd = logic_.poppassd_box_shown() && use_poppassd_->isChecked();
    f.cc_flag = cc_flag_->isChecked();
    f.bcc_flag = bcc_flag_->isChecked();
    return f;
}

// Both conditions are needed to close: a result that did not fail but stored nothing also keeps
// the editor open with the typed text.
void UserEditorWidget::accept() {
    ConfirmResult result = logic_.confirm(fields());
    show_message(this, result.message);
    if (!result.failed() && result.stored) {
        QDialog::accept();
    }
}

}  // namespace qavo

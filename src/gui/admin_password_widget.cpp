/*
 * Builds a modal form of up to three hidden-text fields and leaves every decision about them to
 * the logic object, which supplies the title and labels and judges the entries. The constructor
 * lays out the rows, and OK leads to accept(), which closes the dialog only after a successful
 * check.
 */
#include "gui/admin_password_widget.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/message_box.h"
#include "gui/place_near_cursor.h"
#include "gui/qt_text.h"

namespace qavo {

AdminPasswordWidget::AdminPasswordWidget(Configuration& config, QWidget* parent)
    : QDialog(parent), logic_(config) {
    setObjectName("admin_password_dialog");
    setWindowTitle(from_sjis(logic_.title()));
    // The grid must be installed first, because add_password_row() fetches it through layout().
    new QGridLayout(this);
    first_ = add_password_row(0, logic_.first_label(), "first");
    second_ = add_password_row(1, logic_.second_label(), "second");
    third_ = add_password_row(2, logic_.third_label(), "third");
    // The third row is built in any case and only hidden, so accept() can read its field, which
    // then gives an empty text. Its label is found by grid cell, as add_password_row() returns
    // only the field.
    if (!logic_.third_shown()) {
        third_->hide();
        static_cast<QGridLayout*>(layout())->itemAtPosition(2, 0)->widget()->hide();
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    // accept() is virtual, so this connection reaches the override below and not the plain closing
    // of the base class.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    static_cast<QGridLayout*>(layout())->addWidget(buttons, 3, 0, 1, 2);
    place_near_cursor(*this);
    first_->setFocus();
}

QLineEdit* AdminPasswordWidget::add_password_row(int row, const char* sjis_label, const char* name) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(from_sjis(sjis_label), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

void AdminPasswordWidget::accept() {
    const std::string first = to_sjis(first_->text());
    const std::string second = to_sjis(second_->text());
    const std::string third = to_sjis(third_->text());
    ConfirmResult result = logic_.confirm({first, second, third});
    // The message is shown for success and failure alike, before the dialog closes.
    show_message(this, result.message);
    if (!result.failed()) {
        QDialog::accept();
    }
}

}  // namespace qavo

/*
 * Asks in a modal box whether to delete one user and turns the pressed button into a DeleteAnswer.
 */
#include "gui/delete_question.h"

#include <QMessageBox>
#include <QPushButton>

#include "gui/qt_text.h"

namespace qavo {

DeleteAnswer ask_delete(QWidget* parent, std::string_view sjis_name) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("削除確認"), from_sjis(delete_question(sjis_name)),
                    QMessageBox::NoButton, parent);
    box.setObjectName("delete_question");
    // One role for all four keeps them in this order whatever the style.
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::ActionRole);
    QPushButton* all = box.addButton(QStringLiteral("全て削除(&A)"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("ｷｬﾝｾﾙ"), QMessageBox::ActionRole);
    // Enter on the untouched box answers no, so a hasty key press deletes nothing.
    box.setDefaultButton(no);
    // Buttons in the action role give Qt no escape button of its own choice; with this one set,
    // Escape and closing the window count as cancel.
    box.setEscapeButton(cancel);
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    if (pressed == yes) return DeleteAnswer::yes;
    if (pressed == no) return DeleteAnswer::no;
    if (pressed == all) return DeleteAnswer::all;
    // Whatever matches none of the three buttons above ends as cancel.
    return DeleteAnswer::cancel;
}

}  // namespace qavo

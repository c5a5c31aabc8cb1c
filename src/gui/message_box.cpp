/*
 * Shows a text in a modal box and returns once it is closed; the DialogMessage form passes a
 * non-empty message on to the other.
 */
#include "gui/message_box.h"

#include <QMessageBox>

#include "gui/qt_text.h"

namespace qavo {

void show_message(QWidget* parent, MessageCaption caption, std::string_view sjis_text) {
    // Any caption but error takes the notice look.
    QMessageBox box(caption == MessageCaption::error ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromLatin1(caption == MessageCaption::error ? kErrorCaption : kNoticeCaption),
                    from_sjis(sjis_text), QMessageBox::Ok, parent);
    box.exec();
}

void show_message(QWidget* parent, const DialogMessage& message) {
    if (message) {
        show_message(parent, message.caption, message.text);
    }
}

}  // namespace qavo

// The user editor: adds a user or changes the selected one. OK runs the
// logic's checks in order; a failed check is told and the editor stays
// open with what was typed.
#pragma once

#include <QDialog>

#include "admin/user_editor.h"

class QCheckBox;
class QLineEdit;

namespace qavo {

class UserEditorWidget : public QDialog {
public:
    UserEditorWidget(Configuration& config, EditorMode mode, std::string_view selected_pop3_user,
                     PoppassdRunner* poppassd, QWidget* parent = nullptr);

    // Change mode with the user gone: told, and the editor is not shown.
    int exec() override;
    void accept() override;

    const UserRecord* user() const { return logic_.user(); }

private:
    QLineEdit* add_edit(int row, const QString& label, const char* name, bool password = false);
    UserEditorFields fields() const;

    UserEditor logic_;
    DialogMessage opening_;
    QLineEdit* name_;
    QLineEdit* mail_address_;
    QLineEdit* pop3_user_;
    QLineEdit* password_;
    QLineEdit* password_again_;
    QCheckBox* use_poppassd_;
    QCheckBox* cc_flag_;
    QCheckBox* bcc_flag_;
};

}  // namespace qavo

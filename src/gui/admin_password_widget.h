// The administrator password dialog: with a password set, the old password,
// the new one (empty deletes it) and its repetition; with none set, the new
// password and its repetition. A failed check keeps it open.
#pragma once

#include <QDialog>

#include "admin/admin_password.h"

class QLabel;
class QLineEdit;

namespace qavo {

class AdminPasswordWidget : public QDialog {
public:
    explicit AdminPasswordWidget(Configuration& config, QWidget* parent = nullptr);

    void accept() override;

private:
    QLineEdit* add_password_row(int row, const char* sjis_label, const char* name);

    AdminPasswordDialog logic_;
    QLineEdit* first_;
    QLineEdit* second_;
    QLineEdit* third_;
};

}  // namespace qavo

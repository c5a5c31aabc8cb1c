// The user manager "Qavo ユーザーの管理": the list of users (name, mail
// address, POP3 user name), a column sort on a header click, and the
// buttons to add, change, delete (with a question per user) and close.
#pragma once

#include <QDialog>

#include "admin/poppassd_runner.h"
#include "admin/user_manager.h"

class QPushButton;
class QTreeWidget;

namespace qavo {

class UserManagerWidget : public QDialog {
public:
    UserManagerWidget(Configuration& config, LiveConnections& connections, PoppassdRunner* poppassd,
                      QWidget* parent = nullptr);

    static QString title();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void show_rows();
    void set_busy(bool busy);
    void update_buttons();
    void add_user();
    void change_user();
    void delete_users();

    Configuration& config_;
    PoppassdRunner* poppassd_;
    UserManager logic_;
    bool busy_ = false;
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* change_;
    QPushButton* remove_;
    QPushButton* close_;
};

}  // namespace qavo

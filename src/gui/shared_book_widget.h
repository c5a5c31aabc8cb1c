// The shared address book editor "Qavo 共有アドレス帳": the entries (name,
// address part) as a working copy to add to, move, sort and delete from;
// OK saves them as the shared address book, ｷｬﾝｾﾙ leaves it as it was.
#pragma once

#include <QDialog>

#include "admin/shared_book_editor.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qavo {

class SharedBookWidget : public QDialog {
public:
    explicit SharedBookWidget(Configuration& config, QWidget* parent = nullptr);

    static QString title();

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int selected() const;
    void show_entries(int selected);
    void update_buttons();

    SharedBookEditor logic_;
    QTreeWidget* list_;
    QLineEdit* name_;
    QLineEdit* address_;
    QPushButton* add_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* remove_;
};

}  // namespace qavo

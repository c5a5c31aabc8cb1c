/*
 * Edits a list of names and addresses through logic_, which holds the entries while the widgets
 * only mirror them. Each button or header click changes logic_ first and then calls show_entries,
 * which refills the list, restores a selection and refreshes the buttons. Row numbers in the list
 * are therefore positions in logic_.entries(). Only accept calls save, so closing through reject
 * does not write the entries.
 */
#include "gui/shared_book_widget.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/list_columns.h"
#include "gui/message_box.h"
#include "gui/place_near_cursor.h"
#include "gui/qt_text.h"

namespace qavo {

namespace {

QPushButton* make_button(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
    // line edits could then click them.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QString SharedBookWidget::title() { return QStringLiteral("Qavo 共有アドレス帳"); }

SharedBookWidget::SharedBookWidget(Configuration& config, QWidget* parent) : QDialog(parent), logic_(config) {
    setObjectName("shared_book");
    setWindowTitle(title());
    auto* grid = new QGridLayout(this);
    list_ = make_report_list(this, {QStringLiteral("名前"), QStringLiteral("ﾒｰﾙｱﾄﾞﾚｽ")}, false);
    list_->setObjectName("entries");
    grid->addWidget(list_, 0, 0, 1, 2);
    auto* moves = new QVBoxLayout;
    up_ = make_button(this, QStringLiteral("↑"), "up");
    down_ = make_button(this, QStringLiteral("↓"), "down");
    remove_ = make_button(this, QStringLiteral("削除(&D)"), "remove");
    moves->addWidget(up_);
    moves->addWidget(down_);
    moves->addWidget(remove_);
    moves->addStretch();
    grid->addLayout(moves, 0, 2);
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    address_ = new QLineEdit(this);
    address_->setObjectName("address");
    auto* name_label = new QLabel(QStringLiteral("名前(&N)"), this);
    name_label->setBuddy(name_);
    auto* address_label = new QLabel(QStringLiteral("メールアドレス(&M)"), this);
    address_label->setBuddy(address_);
    grid->addWidget(name_label, 1, 0);
    grid->addWidget(name_, 1, 1);
    grid->addWidget(address_label, 2, 0);
    grid->addWidget(address_, 2, 1);
    add_ = make_button(this, QStringLiteral("追加(&A)"), "add");
    grid->addWidget(add_, 2, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    // The call is virtual, so OK runs the override that saves before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 3);

    connect(add_, &QPushButton::clicked, this, [this] {
        show_message(this, logic_.add(to_sjis(name_->text()), to_sjis(address_->text())));
        // The argument is evaluated before the refill, so the row selected before the addition is
        // selected again by its number.
        show_entries(selected());
    });
    // move_up and move_down return the row to select afterwards, which lets repeated clicks carry
    // on from the result of the previous move.
    connect(up_, &QPushButton::clicked, this, [this] { show_entries(logic_.move_up(selected())); });
    connect(down_, &QPushButton::clicked, this, [this] { show_entries(logic_.move_down(selected())); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        logic_.remove(selected());
        show_entries(kNoEntry);
    });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The header section number is cast straight to BookColumn, so the enum must keep the
        // header's order: 0 for the name, 1 for the address. Sorting changes the positions, so the
        // old row number is not reused.
        logic_.sort_by(static_cast<BookColumn>(column));
        show_entries(kNoEntry);
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    // The state of the buttons depends on the typed address as well as on the selection, so each
    // edit asks logic_ again.
    connect(address_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    // Must come before show_entries, which reads the entries that the editor holds.
    logic_.open();
    show_entries(kNoEntry);
    place_near_cursor(*this);
}

void SharedBookWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The shares follow the column order and add up to 1; they are applied again each time the
    // dialog receives a show event.
    set_column_shares(*list_, {1.0 / 3, 2.0 / 3});
}

// Gives the first selected row, or kNoEntry when nothing is selected.
int SharedBookWidget::selected() const {
    const std::vector<std::size_t> rows = selected_rows(*list_);
    return rows.empty() ? kNoEntry : static_cast<int>(rows.front());
}

void SharedBookWidget::show_entries(int selected) {
    std::vector<std::vector<std::string>> rows;
    for (const AddressEntry& entry : logic_.entries()) {
        rows.push_back({std::string(entry.name.view()), std::string(entry.address.view())});
    }
    fill_report_list(*list_, rows);
    // A number outside the list selects nothing: with three rows, 0 to 2 pick a row, while -1 and
    // 3 do not. This also covers an empty list.
    if (selected >= 0 && selected < list_->topLevelItemCount()) {
        list_->setCurrentItem(list_->topLevelItem(selected));
    }
    // Called directly because the entries can change without a selection signal that would refresh
    // the buttons.
    update_buttons();
}

void SharedBookWidget::update_buttons() {
    const SharedBookButtons state = logic_.buttons(selected(), to_sjis(address_->text()));
    up_->setEnabled(state.up);
    down_->setEnabled(state.down);
    remove_->setEnabled(state.remove);
    add_->setEnabled(state.add);
}

void SharedBookWidget::accept() {
    // The editor closes whether or not the file could be written; the
    // address book in memory is the list either way.
    logic_.save();
    QDialog::accept();
}

}  // namespace qavo

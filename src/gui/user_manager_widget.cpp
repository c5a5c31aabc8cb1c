/*
 * Lists the users and runs adding, changing, deleting and sorting on them. logic_ holds the rows;
 * show_rows copies them into the list in the same order, so a list row number is also an index
 * into logic_.rows(). Adding and changing go through a modal UserEditorWidget working on the same
 * config_, after which the row is updated from the editor's user. Longer steps are bracketed by
 * set_busy, which holds the buttons disabled and then has update_buttons work out their state
 * again.
 */
#include "gui/user_manager_widget.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/delete_question.h"
#include "gui/list_columns.h"
#include "gui/place_near_cursor.h"
#include "gui/user_editor_widget.h"

namespace qavo {

QString UserManagerWidget::title() { return QStringLiteral("Qavo ユーザーの管理"); }

UserManagerWidget::UserManagerWidget(Configuration& config, LiveConnections& connections,
                                     PoppassdRunner* poppassd, QWidget* parent)
    : QDialog(parent), config_(config), poppassd_(poppassd), logic_(config, connections) {
    setObjectName("user_manager");
    setWindowTitle(title());
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("ユーザー一覧"), this), 0, 0);
    list_ = make_report_list(this, {QStringLiteral("名前"), QStringLiteral("ﾒｰﾙｱﾄﾞﾚｽ"), QStringLiteral("POP3ﾕｰｻﾞｰ名")}, true);
    list_->setObjectName("users");
    grid->addWidget(list_, 1, 0);
    auto* buttons = new QVBoxLayout;
    add_ = new QPushButton(QStringLiteral("個人登録(&N)"), this);
    add_->setObjectName("add");
    change_ = new QPushButton(QStringLiteral("設定変更(&S)"), this);
    change_->setObjectName("change");
    remove_ = new QPushButton(QStringLiteral("削除(&D)"), this);
    remove_->setObjectName("remove");
    close_ = new QPushButton(QStringLiteral("終了(&X)"), this);
    close_->setObjectName("close");
    for (QPushButton* button : {add_, change_, remove_, close_}) {
        // Keeps the Enter key from clicking whichever button Qt would otherwise pick as the
        // dialog's default.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    connect(add_, &QPushButton::clicked, this, [this] { add_user(); });
    connect(change_, &QPushButton::clicked, this, [this] { change_user(); });
    connect(remove_, &QPushButton::clicked, this, [this] { delete_users(); });
    // Closing counts as accept: changes are made as they happen, so there is nothing left to
    // confirm or discard.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        set_busy(true);
        // The section number becomes a UserColumn by cast, so the enum must match the header: 0
        // name, 1 mail address, 2 POP3 user name.
        logic_.sort_by(static_cast<UserColumn>(column));
        show_rows();
        set_busy(false);
    });
    set_busy(true);
    // fill must come before show_rows, which only copies what logic_ already holds.
    logic_.fill();
    show_rows();
    set_busy(false);
    place_near_cursor(*this);
}

void UserManagerWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // One quarter, one half and one quarter, in column order, add up to the whole width.
    set_column_shares(*list_, {0.25, 0.5, 0.25});
}

void UserManagerWidget::show_rows() {
    std::vector<std::vector<std::string>> rows;
    for (const UserRow& row : logic_.rows()) {
        rows.push_back({row.name, row.mail_address, row.pop3_user});
    }
    fill_report_list(*list_, rows);
}

void UserManagerWidget::set_busy(bool busy) {
    // The flag changes first: on the way out update_buttons would return early, leaving the
    // buttons disabled, if busy_ were still true.
    busy_ = busy;
    if (busy) {
        setCursor(Qt::WaitCursor);
        for (QPushButton* button : {add_, change_, remove_, close_}) {
            button->setEnabled(false);
        }
    } else {
        unsetCursor();
        update_buttons();
    }
}

void UserManagerWidget::update_buttons() {
    // Refilling the list can emit selection changes, which would otherwise enable buttons in the
    // middle of a busy step.
    if (busy_) {
        return;
    }
    const UserManagerButtons state = logic_.buttons(selected_rows(*list_).size());
    add_->setEnabled(state.add);
    change_->setEnabled(state.change);
    remove_->setEnabled(state.remove);
    close_->setEnabled(state.close);
}

void UserManagerWidget::add_user() {
    UserEditorWidget editor(config_, EditorMode::add, {}, poppassd_, this);
    // The row is added only if the editor closed by OK and has a user to show; Cancel leaves the
    // list as it was.
    if (editor.exec() == QDialog::Accepted && editor.user() != nullptr) {
        logic_.add_row(*editor.user());
        show_rows();
    }
    update_buttons();
}

void UserManagerWidget::change_user() {
    const std::vector<std::size_t> selected = selected_rows(*list_);
    if (selected.empty()) {
        return;
    }
    // The list allows several rows to be selected, but only the first one is changed. Its POP3
    // user name tells the editor which record to open.
    const std::size_t row = selected.front();
    UserEditorWidget editor(config_, EditorMode::change, logic_.rows()[row].pop3_user, poppassd_, this);
    if (editor.exec() == QDialog::Accepted && editor.user() != nullptr) {
        logic_.replace_row(row, *editor.user());
        show_rows();
        // Selects the changed row again after the refill, so that a further change or deletion can
        // follow directly.
        list_->topLevelItem(static_cast<int>(row))->setSelected(true);
    }
    update_buttons();
}

void UserManagerWidget::delete_users() {
    const std::vector<std::size_t> selected = selected_rows(*list_);
    set_busy(true);
    // The rows are collected beforehand and handed over together. The first callback asks about a
    // user by name; the second lets Qt process pending events, such as repaints, during the work.
    DeleteOutcome outcome = logic_.delete_rows(
        selected, [this](std::string_view name) { return ask_delete(this, name); },
        [] { QApplication::processEvents(); });
    // When nothing was deleted the list is not refilled, so the selection stays.
    if (outcome.deleted > 0) {
        show_rows();
    }
    set_busy(false);
}

}  // namespace qavo

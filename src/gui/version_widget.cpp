/*
 * Shows the program's icon, name and version in a dialog that can be dragged by its surface. A
 * left press stores the pointer's distance from the window corner in drag_offset_, and later moves
 * place the window by it.
 */
#include "gui/version_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "admin/version_dialog.h"
#include "gui/place_near_cursor.h"
#include "gui/program_icon.h"
#include "gui/qt_text.h"

namespace qavo {

VersionWidget::VersionWidget(QWidget* parent) : QDialog(parent) {
    setObjectName("version_dialog");
    setWindowTitle(QStringLiteral("Qavo"));
    // The pressed padding is listed as top, right, bottom, left. Vertically 5 + 1 equals 3 + 3 and
    // horizontally 16 + 20 equals 18 + 18, so the label shifts 2 pixels down and right while the
    // button keeps its size.
    setStyleSheet(QStringLiteral(
        "QDialog, QLabel { background: black; color: white; }"
        "QPushButton { background: black; color: white; padding: 3px 18px;"
        " border-style: solid; border-width: 1px;"
        " border-color: rgb(180,180,180) rgb(100,100,100) rgb(100,100,100) rgb(180,180,180); }"
        "QPushButton:pressed { border-color: rgb(100,100,100); padding: 5px 16px 1px 20px; }"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(program_icon().pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* name = new QLabel(QString::fromLatin1(kVersionDialogTitleLine), this);
    name->setObjectName("title_line");
    grid->addWidget(name, 0, 1);
    auto* version = new QLabel(from_sjis(version_dialog_line()), this);
    version->setObjectName("version_line");
    grid->addWidget(version, 1, 1);
    auto* ok = new QPushButton(QStringLiteral("ＯＫ"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 2, 0, 1, 2, Qt::AlignHCenter);
    place_near_cursor(*this);
}

void VersionWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Uses the frame's corner because move also positions the frame. With the pointer at (500,
        // 300) and the corner at (450, 280) the offset is (50, 20); dragging to (510, 310) moves
        // the corner to (460, 290).
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void VersionWidget::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - drag_offset_);
    }
    QDialog::mouseMoveEvent(event);
}

}  // namespace qavo

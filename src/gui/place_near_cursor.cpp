/*
 * Works out a dialog's top left corner from the cursor, flipping it to the other side of the
 * cursor on each axis where it would not fit.
 */
#include "gui/place_near_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qavo {

QPoint position_near_cursor(const QRect& work_area, const QSize& window, const QPoint& cursor) {
    // The work area's right and bottom edges are the first pixels outside it.
    const int right = work_area.x() + work_area.width();
    const int bottom = work_area.y() + work_area.height();
    int x = cursor.x();
    // With a right edge of 1920, a 400 wide window and the cursor at 1600, 2000 is past the edge
    // and x becomes 1200; ending exactly on the edge flips too.
    if (x + window.width() >= right) {
        x -= window.width();
    }
    int y = cursor.y();
    if (y + window.height() >= bottom) {
        y -= window.height();
    }
    return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

void place_near_cursor(QWidget& window) {
    // Sized first, since the position depends on the window's size.
    window.adjustSize();
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    window.move(position_near_cursor(screen->availableGeometry(), window.frameGeometry().size(), cursor));
}

}  // namespace qavo

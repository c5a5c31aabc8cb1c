// Where an administration dialog opens: at the cursor, moved above and to
// the left of it when it would reach past the work area's right or bottom
// edge, never at a negative position.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qavo {

QPoint position_near_cursor(const QRect& work_area, const QSize& window, const QPoint& cursor);

// Lays the window out and moves it near the mouse cursor, inside the work
// area of the screen the cursor is on.
void place_near_cursor(QWidget& window);

}  // namespace qavo

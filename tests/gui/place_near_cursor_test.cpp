/*
 * Checks where a window is placed for a given cursor position, first as plain arithmetic on
 * rectangles and then with a real widget on the primary screen. QtTest runs corners() once for
 * each row of corners_data().
 */
#include <QtTest>

#include "gui/place_near_cursor.h"

namespace qavo {

class PlaceNearCursorTest : public QObject {
    Q_OBJECT

private slots:
    void corners_data() {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");
        // A 1024x738 work area below a 30-pixel panel; a 300x200 window.
        QTest::newRow("top left") << QPoint(10, 40) << QPoint(10, 40);
        QTest::newRow("top right") << QPoint(1000, 40) << QPoint(700, 40);
        QTest::newRow("bottom left") << QPoint(10, 760) << QPoint(10, 560);
        QTest::newRow("bottom right") << QPoint(1000, 760) << QPoint(700, 560);
        // The area spans x 0 to 1024. 723 + 300 = 1023 stays below the edge, while 724 + 300 =
        // 1024 reaches it and flips the window left of the cursor, to 724 - 300 = 424.
        QTest::newRow("just fits to the right") << QPoint(723, 40) << QPoint(723, 40);
        QTest::newRow("reaches the right edge") << QPoint(724, 40) << QPoint(424, 40);
        // The area ends at y 30 + 738 = 768, and 568 + 200 reaches it, giving 568 - 200 = 368.
        QTest::newRow("reaches the bottom edge") << QPoint(10, 568) << QPoint(10, 368);
        QTest::newRow("at the work area's corner") << QPoint(0, 30) << QPoint(0, 30);
    }
    void corners() {
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        QCOMPARE(position_near_cursor(QRect(0, 30, 1024, 738), QSize(300, 200), cursor), expected);
    }

    // Flipping gives 200 - 350 = -150 and 150 - 280 = -130, and both are raised to 0.
    void negative_positions_become_zero() {
        // A window larger than the room left of and above the cursor.
        QCOMPARE(position_near_cursor(QRect(0, 0, 400, 300), QSize(350, 280), QPoint(200, 150)), QPoint(0, 0));
    }

    void a_dialog_opened_near_the_lower_right_corner_stays_inside() {
        QWidget window;
        window.resize(320, 240);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        QCursor::setPos(area.right() - 5, area.bottom() - 5);
        place_near_cursor(window);
        // pos() includes the window frame, so the frame's size is used with it.
        const QRect placed(window.pos(), window.frameGeometry().size());
        QVERIFY(area.contains(placed.topLeft()));
        QVERIFY(placed.right() <= area.right());
        QVERIFY(placed.bottom() <= area.bottom());
    }
};

}  // namespace qavo

QTEST_MAIN(qavo::PlaceNearCursorTest)
#include "place_near_cursor_test.moc"

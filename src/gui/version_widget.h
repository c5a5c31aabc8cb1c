// The version dialog: the program's icon, its name line and "Version %s",
// white on black, with an "ＯＫ" button; a press anywhere drags it.
#pragma once

#include <QDialog>
#include <QPoint>

namespace qavo {

class VersionWidget : public QDialog {
public:
    explicit VersionWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint drag_offset_;
};

}  // namespace qavo

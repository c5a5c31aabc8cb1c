// How the list dialogs draw a cell whose text is too wide: cut at a whole
// Shift_JIS character and followed by "...", inset 2 pixels in the first
// column (fitted with a margin of 4) and 6 in the others (margin 12).
#pragma once

#include <QStyledItemDelegate>

namespace qavo {

class FittedTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text a cell of `width` pixels shows in `metrics`.
    static QString fitted(const QString& text, const QFontMetrics& metrics, int width, int column);
};

}  // namespace qavo

/*
 * Paints table cells itself, so that a text too wide for its column is shortened by
 * fit_cell_text() and not by Qt. paint() draws background and text, and fitted() finds the text
 * that fits.
 */
#include "gui/fitted_text_delegate.h"

#include <QApplication>
#include <QPainter>

#include "admin/cell_text.h"
#include "gui/qt_text.h"

namespace qavo {

namespace {

int inset_of(int column) { return column == 0 ? 2 : 6; }
// Twice the inset, which leaves the same gap on both sides of the text.
int margin_of(int column) { return column == 0 ? 4 : 12; }

}  // namespace

QString FittedTextDelegate::fitted(const QString& text, const QFontMetrics& metrics, int width, int column) {
    const int room = width - margin_of(column);
    // Cutting works on the SJIS bytes, measuring on the converted text. A width of 100 leaves 96
    // pixels in column 0 and 88 in the others.
    const std::string cut = fit_cell_text(to_sjis(text), [&](std::string_view candidate) {
        return metrics.horizontalAdvance(from_sjis(candidate)) <= room;
    });
    return from_sjis(cut);
}

void FittedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const int column = index.column();
    const QString text = fitted(index.data().toString(), option.fontMetrics, option.rect.width(), column);
    QRect cell = option.rect.adjusted(inset_of(column), 0, 0, 0);
    painter->drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter->restore();
}

}  // namespace qavo

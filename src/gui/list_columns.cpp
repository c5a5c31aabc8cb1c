/*
 * Builds and fills the flat lists of the administration dialogs. Rows are appended in the caller's
 * order and not sorted here, so an index from selected_rows() is also the index into the rows last
 * given to fill_report_list().
 */
#include "gui/list_columns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "gui/fitted_text_delegate.h"
#include "gui/qt_text.h"

namespace qavo {

QTreeWidget* make_report_list(QWidget* parent, const QStringList& titles, bool several_rows) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(static_cast<int>(titles.size()));
    list->setHeaderLabels(titles);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);  // the logic sorts
    list->setSelectionMode(several_rows ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
    list->setItemDelegate(new FittedTextDelegate(list));
    // Must follow setSortingEnabled(false), which also turns header clicks off; with this they are
    // reported without reordering the rows.
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(false);
    list->setMinimumSize(420, 200);
    return list;
}

void set_column_shares(QTreeWidget& list, std::initializer_list<double> shares) {
    const int scroll_bar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The scroll bar's width is taken off even while no bar shows, so its appearing does not crowd
    // the columns. Without a viewport width yet, the minimum width stands in: 420 less a bar of 16
    // leaves 404, and a share of 0.25 gives 101.
    const int room = std::max(0, list.viewport()->width() > 0 ? list.width() - 2 * list.frameWidth() - scroll_bar
                                                              : list.minimumWidth() - scroll_bar);
    int column = 0;
    for (double share : shares) {
        list.setColumnWidth(column++, static_cast<int>(room * share));
    }
}

void fill_report_list(QTreeWidget& list, const std::vector<std::vector<std::string>>& rows) {
    list.clear();
    for (const std::vector<std::string>& row : rows) {
        auto* item = new QTreeWidgetItem(&list);
        for (std::size_t column = 0; column < row.size(); ++column) {
            item->setText(static_cast<int>(column), from_sjis(row[column]));
        }
    }
}

std::vector<std::size_t> selected_rows(const QTreeWidget& list) {
    std::vector<std::size_t> rows;
    // Going from the top gives ascending indices whatever order the rows were clicked in.
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.topLevelItem(i)->isSelected()) {
            rows.push_back(static_cast<std::size_t>(i));
        }
    }
    return rows;
}

}  // namespace qavo

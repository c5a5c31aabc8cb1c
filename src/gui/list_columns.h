// What the user manager and the shared address book editor share in their
// lists: a report view of whole rows, drawn with fitted texts, with column
// widths as parts of the room left beside a vertical scroll bar, and the
// rows (texts in Shift_JIS) put in again after every change.
#pragma once

#include <QTreeWidget>

#include <initializer_list>
#include <string>
#include <vector>

namespace qavo {

// A list with these column titles; selection of one or several rows.
QTreeWidget* make_report_list(QWidget* parent, const QStringList& titles, bool several_rows);
// Column widths as fractions of the room (summing to 1).
void set_column_shares(QTreeWidget& list, std::initializer_list<double> shares);
void fill_report_list(QTreeWidget& list, const std::vector<std::vector<std::string>>& rows);
// The selected rows' indices, ascending.
std::vector<std::size_t> selected_rows(const QTreeWidget& list);

}  // namespace qavo

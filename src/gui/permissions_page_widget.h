// The permissions page of the settings sheet: a may-change box per user
// option and, for most, the fixed value that applies while users may not
// change it; a fixed-value control is usable exactly while its box is not
// checked.
#pragma once

#include <QWidget>

#include <array>

#include "admin/permissions_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qavo {

class PermissionsPageWidget : public QWidget {
public:
    explicit PermissionsPageWidget(QWidget* parent = nullptr);

    void load(const PermissionsPageFields& fields);
    PermissionsPageFields fields() const;

private:
    void add_row(Permission permission, int row);
    void apply_enabling_rule();

    std::array<QCheckBox*, kPermissionCount> may_change_{};
    std::array<QWidget*, kPermissionCount> fixed_{};        // null for rows without one
    std::array<QLabel*, kPermissionCount> fixed_labels_{};
};

}  // namespace qavo

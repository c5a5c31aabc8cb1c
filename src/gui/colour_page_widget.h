// The colour page of the settings sheet: link, visited-link and text
// colours with their user-defined boxes, the background (standard, a
// colour, a picture) with its swatch, and the choosers behind the buttons.
// It keeps the page's working copy; the logic decides what a pick changes.
#pragma once

#include <QWidget>

#include <array>

#include "admin/colour_page.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLineEdit;

namespace qavo {

class ColourPageWidget : public QWidget {
public:
    explicit ColourPageWidget(QWidget* parent = nullptr);

    void load(const ColourPageFields& fields);
    ColourPageFields fields() const;

private:
    void add_row(int row, const QString& label);
    void choose_colour(ColourRow row);
    void choose_image();
    void show_working_copy();

    ColourPageFields working_;
    std::array<QCheckBox*, 3> user_defined_{};
    std::array<QFrame*, kColourRows> swatches_{};
    QButtonGroup* background_mode_;
    QLineEdit* background_image_;
};

}  // namespace qavo

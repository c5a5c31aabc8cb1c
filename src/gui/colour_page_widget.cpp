/*
 * Shows and edits one working copy of the colour settings. load() fills the copy and the widgets;
 * clicks on boxes and radio buttons write straight into it, while the choosers pass their pick to
 * the ColourPage logic and then refresh all widgets from the copy. fields() hands the result back,
 * with the picture path taken from its edit field. Texts cross between the SJIS of the settings
 * and Qt's strings at this border.
 */
#include "gui/colour_page_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "gui/qt_text.h"

namespace qavo {

namespace {

constexpr int kBackgroundRow = static_cast<int>(ColourRow::background);

// Page colours are 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor colour_of_rgb(std::uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
std::uint32_t rgb_of(const QColor& c) {
    return (static_cast<std::uint32_t>(c.red()) << 16) | (static_cast<std::uint32_t>(c.green()) << 8) |
           static_cast<std::uint32_t>(c.blue());
}
// The chooser's custom colours are kept as 0xBBGGRR.
QColor colour_of_bgr(std::uint32_t bgr) { return QColor::fromRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
// Red lands in the lowest byte here, so the orange that rgb_of() writes as 0xFF8000 becomes
// 0x0080FF.
std::uint32_t bgr_of(const QColor& c) {
    return (static_cast<std::uint32_t>(c.blue()) << 16) | (static_cast<std::uint32_t>(c.green()) << 8) |
           static_cast<std::uint32_t>(c.red());
}

// Indexed by row number; the names serve as endings of the widgets' object names, such as
// "swatch_link".
const char* const kRowNames[kColourRows] = {"link", "visited", "text", "background"};

}  // namespace

ColourPageWidget::ColourPageWidget(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    // The group has to exist before the background row is added, since that row puts its radio
    // buttons into it.
    background_mode_ = new QButtonGroup(this);
    add_row(0, QStringLiteral("ﾘﾝｸ(&L)"));
    add_row(1, QStringLiteral("訪れたﾘﾝｸ(&F)"));
    add_row(2, QStringLiteral("文字(&T)"));
    add_row(3, QStringLiteral("背景(&B)"));

    auto* image_row = new QHBoxLayout;
    background_image_ = new QLineEdit(this);
    background_image_->setObjectName("background_image");
    auto* browse = new QPushButton(QStringLiteral("参照..."), this);
    browse->setObjectName("browse_background_image");
    connect(browse, &QPushButton::clicked, this, [this] { choose_image(); });
    image_row->addWidget(background_image_);
    image_row->addWidget(browse);
    grid->addLayout(image_row, 5, 1, 1, 4);
    grid->setRowStretch(6, 1);
    // idClicked comes from clicks only, so the setChecked() in show_working_copy() does not come
    // back through here.
    connect(background_mode_, &QButtonGroup::idClicked, this, [this](int mode) { working_.background_mode = mode; });
}

// Builds one row of the grid: caption, mode choice, swatch and chooser button in columns 0 to 3.
// The row number also indexes the arrays of the working copy, so it must agree with ColourRow.
void ColourPageWidget::add_row(int row, const QString& label) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* caption = new QLabel(label, this);
    grid->addWidget(caption, row, 0);
    if (row == kBackgroundRow) {
        auto* modes = new QHBoxLayout;
        const QString texts[3] = {QStringLiteral("標準(&D)"), QStringLiteral("ﾕｰｻﾞｰ定義(&C)"), QStringLiteral("画像ﾌｧｲﾙ(&I)")};
        for (int mode = 0; mode < 3; ++mode) {
            auto* radio = new QRadioButton(texts[mode], this);
            radio->setObjectName(QStringLiteral("background_mode_%1").arg(mode));
            // The button's id is the mode number itself, which is what idClicked delivers and what
            // show_working_copy() looks up.
            background_mode_->addButton(radio, mode);
            modes->addWidget(radio);
        }
        grid->addLayout(modes, row, 1);
    } else {
        auto* box = new QCheckBox(QStringLiteral("ﾕｰｻﾞｰ定義"), this);
        box->setObjectName(QStringLiteral("user_defined_%1").arg(QLatin1String(kRowNames[row])));
        // toggled also fires when show_working_copy() sets the box, but then it only writes back
        // the value just read from the copy.
        connect(box, &QCheckBox::toggled, this, [this, row](bool on) { working_.user_defined[row] = on; });
        user_defined_[row] = box;
        grid->addWidget(box, row, 1);
    }
    auto* swatch = new QFrame(this);
    swatch->setObjectName(QStringLiteral("swatch_%1").arg(QLatin1String(kRowNames[row])));
    swatch->setFrameShape(QFrame::Box);
    swatch->setMinimumSize(40, 20);
    // Without this the frame would not paint its Window colour, which is how the swatch shows the
    // row's colour.
    swatch->setAutoFillBackground(true);
    swatches_[row] = swatch;
    grid->addWidget(swatch, row, 2);
    auto* choose = new QPushButton(QStringLiteral("色の指定..."), this);
    choose->setObjectName(QStringLiteral("choose_%1").arg(QLatin1String(kRowNames[row])));
    connect(choose, &QPushButton::clicked, this, [this, row] { choose_colour(static_cast<ColourRow>(row)); });
    caption->setBuddy(choose);
    grid->addWidget(choose, row, 3);
}

// Qt keeps the custom colours in one static set for all colour dialogs, so they are loaded from
// the working copy before the dialog and read back after it. The reading back happens even on
// cancel, so custom colours changed there stay in the copy.
void ColourPageWidget::choose_colour(ColourRow row) {
    for (int i = 0; i < static_cast<int>(working_.custom_colors.size()); ++i) {
        QColorDialog::setCustomColor(i, colour_of_bgr(working_.custom_colors[i]));
    }
    QColor picked = QColorDialog::getColor(colour_of_rgb(working_.colors[static_cast<int>(row)]), this);
    for (int i = 0; i < static_cast<int>(working_.custom_colors.size()); ++i) {
        working_.custom_colors[i] = bgr_of(QColorDialog::customColor(i));
    }
    // A cancelled dialog returns an invalid colour, and the row keeps its old one.
    if (picked.isValid()) {
        ColourPage::pick_colour(working_, row, rgb_of(picked));
        show_working_copy();
    }
}

void ColourPageWidget::choose_image() {
    QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("背景画像ファイルの選択"), background_image_->text(),
        QStringLiteral("画像ファイル(*.gif;*.jpg;*.jpeg) (*.gif *.jpg *.jpeg);;全てのファイル (*)"));
    // The name is empty when the dialog was cancelled; nothing changes then.
    if (!file.isEmpty()) {
        ColourPage::pick_image(working_, to_sjis(file));
        show_working_copy();
    }
}

void ColourPageWidget::show_working_copy() {
    for (int row = 0; row < 3; ++row) {
        user_defined_[row]->setChecked(working_.user_defined[row]);
    }
    // button() gives null for a mode without a radio button, and the selection then stays as it
    // was. Checking one button unchecks the others, as the group is exclusive.
    if (QAbstractButton* mode = background_mode_->button(working_.background_mode)) {
        mode->setChecked(true);
    }
    background_image_->setText(from_sjis(working_.background_image));
    for (int row = 0; row < kColourRows; ++row) {
        QPalette palette = swatches_[row]->palette();
        palette.setColor(QPalette::Window, colour_of_rgb(working_.colors[row]));
        swatches_[row]->setPalette(palette);
    }
}

void ColourPageWidget::load(const ColourPageFields& fields) {
    working_ = fields;
    show_working_copy();
}

ColourPageFields ColourPageWidget::fields() const {
    ColourPageFields f = working_;
    // Typing in the path field is not connected to the working copy, so the text is fetched from
    // the field here.
    f.background_image = to_sjis(background_image_->text());
    return f;
}

}  // namespace qavo

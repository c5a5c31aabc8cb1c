/*
 * Builds one row per permission from a table of labels and names, and moves the page's values
 * between PermissionsPageFields and the controls. The arrays of boxes, controls and labels share
 * the Permission value as index. When the user toggles a box, the whole page is read through
 * fields() and fixed_control_enabled() decides for each fixed value; load() does the same once at
 * its end. fields() follows the pointers of every row, so it may run only after the constructor
 * has made them all.
 */
#include "gui/permissions_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "gui/qt_text.h"

namespace qavo {

namespace {

// The & in a label marks its shortcut letter. The name goes into the object names, so "cc_flag"
// gives may_change_cc_flag and, if the row has a fixed value, fixed_cc_flag and
// fixed_label_cc_flag.
struct RowText {
    const char16_t* label;
    const char* name;
};

// In the order of Permission.
const RowText kRows[kPermissionCount] = {
    {u"名前の変更許可(&N)", "name"},
    {u"メールアドレスの変更許可(&M)", "mail_address"},
    {u"POP3ユーザー名の変更許可(&U)", "pop3_user"},
    {u"パスワードの変更許可(&P)", "password"},
    {u"署名の変更許可(&G)", "signature"},
    {u"poppassd を使用してパスワード変更の変更許可(&D)", "poppassd"},
    {u"引用符の変更許可(&Q)", "quotation"},
    {u"入力エリア桁数の変更許可(&K)", "column_count"},
    {u"入力エリア行数の変更許可(&L)", "row_count"},
    {u"添付ファイルの数の変更許可(&F)", "upload_no"},
    {u"受信メールヘッダの表示の変更許可(&H)", "header_flag"},
    {u"読んだメールは一覧でチェックの変更許可(&R)", "delete_flag"},
    {u"一覧に戻るとそのﾒｰﾙの位置までｼﾞｬﾝﾌﾟの変更許可(&J)", "jump_flag"},
    {u"CC を入力可能にするの変更許可(&C)", "cc_flag"},
    {u"BCC を入力可能にするの変更許可(&B)", "bcc_flag"},
    {u"折り返し表示の変更許可(&O)", "folding"},
    {u"本文をファイルに保存のリンク表示の変更許可(&T)", "save_text"},
    {u"削除後一覧に戻るのリンク表示の変更許可(&I)", "delete_link"},
    {u"APOP 使用の変更許可(&A)", "apop_flag"},
};

constexpr int kOnItem = 0;  // the ON/OFF lists hold "ON", then "OFF"

int index_of(Permission permission) { return static_cast<int>(permission); }

// Unchecked casts: the caller must know from fixed_control_of() or from the permission which kind
// of control the row has.
QComboBox* combo(QWidget* control) { return static_cast<QComboBox*>(control); }
QLineEdit* edit(QWidget* control) { return static_cast<QLineEdit*>(control); }

QWidget* make_fixed_control(FixedControl kind, QWidget* parent) {
    switch (kind) {
        case FixedControl::on_off_list: {
            auto* list = new QComboBox(parent);
            list->addItems({QStringLiteral("ON"), QStringLiteral("OFF")});
            return list;
        }
        case FixedControl::number_list: {
            auto* list = new QComboBox(parent);
            // Item 0 is "1" and item 9 is "10", so an item index is one less than the number
            // shown.
            for (int n = 1; n <= 10; ++n) {
                list->addItem(QString::number(n));
            }
            return list;
        }
        case FixedControl::text_edit:
            return new QLineEdit(parent);
        case FixedControl::none:
            break;
    }
    return nullptr;
}

}  // namespace

PermissionsPageWidget::PermissionsPageWidget(QWidget* parent) : QWidget(parent) {
    new QGridLayout(this);
    for (int i = 0; i < kPermissionCount; ++i) {
        add_row(static_cast<Permission>(i), i);
    }
}

void PermissionsPageWidget::add_row(Permission permission, int row) {
    auto* grid = static_cast<QGridLayout*>(layout());
    const int i = index_of(permission);
    auto* box = new QCheckBox(QString::fromUtf16(kRows[i].label), this);
    box->setObjectName(QStringLiteral("may_change_%1").arg(QLatin1String(kRows[i].name)));
    connect(box, &QCheckBox::toggled, this, [this] { apply_enabling_rule(); });
    may_change_[i] = box;
    grid->addWidget(box, row, 0);
    QWidget* control = make_fixed_control(fixed_control_of(permission), this);
    // Both arrays keep their null for this row, which the enabling rule tests before use.
    if (control == nullptr) {
        return;
    }
    control->setObjectName(QStringLiteral("fixed_%1").arg(QLatin1String(kRows[i].name)));
    auto* label = new QLabel(QStringLiteral("固定値"), this);
    label->setObjectName(QStringLiteral("fixed_label_%1").arg(QLatin1String(kRows[i].name)));
    label->setBuddy(control);
    fixed_[i] = control;
    fixed_labels_[i] = label;
    grid->addWidget(label, row, 1);
    grid->addWidget(control, row, 2);
}

void PermissionsPageWidget::apply_enabling_rule() {
    // The rule works on what the controls show now, not on the values last loaded.
    const PermissionsPageFields current = fields();
    for (int i = 0; i < kPermissionCount; ++i) {
        if (fixed_[i] != nullptr) {
            const bool enabled = fixed_control_enabled(current, static_cast<Permission>(i));
            fixed_[i]->setEnabled(enabled);
            fixed_labels_[i]->setEnabled(enabled);
        }
    }
}

void PermissionsPageWidget::load(const PermissionsPageFields& f) {
    for (int i = 0; i < kPermissionCount; ++i) {
        // A toggle signal here would run the enabling rule on a half-loaded page; with signals
        // blocked, the rule runs just once below.
        QSignalBlocker quiet(may_change_[i]);
        may_change_[i]->setChecked(f.may_change[i]);
        if (fixed_control_of(static_cast<Permission>(i)) == FixedControl::on_off_list) {
            combo(fixed_[i])->setCurrentIndex(f.fixed_on[i] ? kOnItem : kOnItem + 1);
        }
    }
    // These four rows are reached without a null check, so fixed_control_of() must give upload_no
    // a list and the three others an edit line.
    combo(fixed_[index_of(Permission::upload_no)])->setCurrentIndex(f.upload_item);
    edit(fixed_[index_of(Permission::column_count)])->setText(from_sjis(f.column_count));
    edit(fixed_[index_of(Permission::row_count)])->setText(from_sjis(f.row_count));
    edit(fixed_[index_of(Permission::quotation)])->setText(from_sjis(f.quotation));
    apply_enabling_rule();
}

// Fixed values are read even while their controls are disabled, so unchecking a box again brings
// back no surprise: the value shown is the value returned. Rows without an ON/OFF list leave
// fixed_on at its initial value.
PermissionsPageFields PermissionsPageWidget::fields() const {
    PermissionsPageFields f;
    for (int i = 0; i < kPermissionCount; ++i) {
        f.may_change[i] = may_change_[i]->isChecked();
        if (fixed_control_of(static_cast<Permission>(i)) == FixedControl::on_off_list) {
            f.fixed_on[i] = combo(fixed_[i])->currentIndex() == kOnItem;
        }
    }
    f.upload_item = combo(fixed_[index_of(Permission::upload_no)])->currentIndex();
    f.column_count = to_sjis(edit(fixed_[index_of(Permission::column_count)])->text());
    f.row_count = to_sjis(edit(fixed_[index_of(Permission::row_count)])->text());
    f.quotation = to_sjis(edit(fixed_[index_of(Permission::quotation)])->text());
    return f;
}

}  // namespace qavo

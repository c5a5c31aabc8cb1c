/*
 * Drives the permissions page from one table, kRows, indexed by the numeric value of Permission,
 * so the table and the enum must keep the same order. Opening copies the settings into page fields
 * through the table's member pointers; confirming checks the quotation and then copies the fields
 * back through the same pointers under the global lock and saves. The fixed values that are not
 * flags (upload number, row count, column count and quotation) have no pointer in the table and
 * are converted separately in both directions.
 */
#include "admin/permissions_page.h"

#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "admin/settings_header_texts.h"

namespace qavo {

namespace {

const char* const kQuotationTooLongMessage = "引用符が長すぎます。";

constexpr int kRowCountLimit = 30;
constexpr int kRowCountDefault = 10;
constexpr int kColumnCountLimit = 200;
constexpr int kColumnCountDefault = 80;
constexpr int kUploadItems = 10;

// Holds member pointers, not values, so one constant row can both read and write the field of a
// given settings object.
struct Row {
    bool ServerSettings::*may_change;
    FixedControl control;
    bool ServerSettings::*fixed_flag;  // the ON/OFF rows only
};

// By Permission, in the page's order.
constexpr Row kRows[kPermissionCount] = {
    {&ServerSettings::may_change_name, FixedControl::none, nullptr},
    {&ServerSettings::may_change_mail_address, FixedControl::none, nullptr},
    {&ServerSettings::may_change_pop3_user, FixedControl::none, nullptr},
    {&ServerSettings::may_change_password, FixedControl::none, nullptr},
    {&ServerSettings::may_change_signature, FixedControl::none, nullptr},
    {&ServerSettings::may_change_poppassd, FixedControl::on_off_list, &ServerSettings::fixed_poppassd},
    {&ServerSettings::may_change_quotation, FixedControl::text_edit, nullptr},
    {&ServerSettings::may_change_column_count, FixedControl::text_edit, nullptr},
    {&ServerSettings::may_change_row_count, FixedControl::text_edit, nullptr},
    {&ServerSettings::may_change_upload_no, FixedControl::number_list, nullptr},
    {&ServerSettings::may_change_header_flag, FixedControl::on_off_list, &ServerSettings::fixed_header_flag},
    {&ServerSettings::may_change_delete_flag, FixedControl::on_off_list, &ServerSettings::fixed_delete_flag},
    {&ServerSettings::may_change_jump_flag, FixedControl::on_off_list, &ServerSettings::fixed_jump_flag},
    {&ServerSettings::may_change_cc_flag, FixedControl::on_off_list, &ServerSettings::fixed_cc_flag},
    {&ServerSettings::may_change_bcc_flag, FixedControl::on_off_list, &ServerSettings::fixed_bcc_flag},
    {&ServerSettings::may_change_folding, FixedControl::on_off_list, &ServerSettings::fixed_folding},
    {&ServerSettings::may_change_save_text, FixedControl::on_off_list, &ServerSettings::fixed_save_text},
    {&ServerSettings::may_change_delete_link, FixedControl::on_off_list, &ServerSettings::fixed_delete_link},
    {&ServerSettings::may_change_apop_flag, FixedControl::on_off_list, &ServerSettings::fixed_apop_flag},
};

}  // namespace

FixedControl fixed_control_of(Permission permission) {
    return kRows[static_cast<int>(permission)].control;
}

bool ServerSettings::*may_change_field(Permission permission) {
    return kRows[static_cast<int>(permission)].may_change;
}

// The result may be null, so test it before applying it to a settings object, as open and confirm
// do.
bool ServerSettings::*fixed_flag_field(Permission permission) {
    return kRows[static_cast<int>(permission)].fixed_flag;
}

// A row without a fixed control is never enabled, whatever its box says.
bool fixed_control_enabled(const PermissionsPageFields& fields, Permission permission) {
    return fixed_control_of(permission) != FixedControl::none &&
           !fields.may_change[static_cast<int>(permission)];
}

// Reads leading digits and ignores what follows them: with limit 30, "25x" gives 25 and "007"
// gives 7, while "31", "0", "-5" and an empty text give the fallback.
int read_count_text(const std::string& text, int limit, int fallback) {
    int value = 0;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        for (char c : text) {
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
            // Stopping here also keeps a long run of digits from overflowing the int.
            if (value > limit) break;  // already out of range; stop before it grows
        }
    }
    return value == 0 || value > limit ? fallback : value;
}

PermissionsPageFields PermissionsPage::open() const {
    const ServerSettings& s = config_.settings;
    PermissionsPageFields f;
    for (int i = 0; i < kPermissionCount; ++i) {
        f.may_change[i] = s.*kRows[i].may_change;
        if (kRows[i].fixed_flag != nullptr) {
            f.fixed_on[i] = s.*kRows[i].fixed_flag;
        }
    }
    // The list index is one less than the stored number: 1 to 10 become 0 to 9. A stored number
    // outside that range selects the first item.
    f.upload_item = s.fixed_upload_no >= 1 && s.fixed_upload_no <= kUploadItems ? s.fixed_upload_no - 1 : 0;
    f.column_count = std::to_string(s.fixed_column_count);
    f.row_count = std::to_string(s.fixed_row_count);
    f.quotation = s.fixed_quotation.view();
    return f;
}

ConfirmResult PermissionsPage::confirm(const PermissionsPageFields& f) {
    ConfirmResult result;
    // The size is in bytes, so a double-byte character counts as two.
    if (f.quotation.size() > kQuotationEditLimit) {
        result.message = DialogMessage::failure(kQuotationTooLongMessage);
        return result;
    }
    // The header texts share one room, so the new quotation is tested together with the stored
    // values of the others, on a copy that leaves the settings alone.
    HeaderTexts texts = header_texts_of(config_.settings);
    texts.fixed_quotation = f.quotation;
    if (!header_texts_fit(texts)) {
        result.message = DialogMessage::failure(kPathTooLongMessage);
        return result;
    }
    // Both checks are done by now, so a refused page has changed nothing. The lock is held until
    // after the save, which therefore writes the values just stored.
    GlobalLockGuard lock(global_lock());
    ServerSettings& s = config_.settings;
    for (int i = 0; i < kPermissionCount; ++i) {
        // Fixed values are stored even for options users may change, so they are kept for when the
        // box is cleared.
        s.*kRows[i].may_change = f.may_change[i];
        if (kRows[i].fixed_flag != nullptr) {
            s.*kRows[i].fixed_flag = f.fixed_on[i];
        }
    }
    // Reverses the shift made in open; an index outside the list stores 1.
    s.fixed_upload_no = f.upload_item >= 0 && f.upload_item < kUploadItems ? f.upload_item + 1 : 1;
    // Unusable counts are replaced without a message: a row count of "31" stores 10, and a column
    // count of "201" stores 80.
    s.fixed_row_count = read_count_text(f.row_count, kRowCountLimit, kRowCountDefault);
    s.fixed_column_count = read_count_text(f.column_count, kColumnCountLimit, kColumnCountDefault);
    s.fixed_quotation = f.quotation;
    // Stays true when the save fails: the new settings are then in memory, and only `saved` tells
    // that the file was not written.
    result.stored = true;
    result.saved = save_settings(config_);
    return result;
}

}  // namespace qavo

// The permissions page of the settings sheet: for every per-user option
// whether users may change it, and for most the value that applies when they
// may not. A fixed-value control is usable exactly while its option's
// may-change box is not checked.
#pragma once

#include <array>
#include <string>

#include "config/configuration.h"
#include "admin/dialog_message.h"

namespace qavo {

// The page's rows, in the page's order.
enum class Permission {
    name,
    mail_address,
    pop3_user,
    password,
    signature,
    poppassd,
    quotation,
    column_count,
    row_count,
    upload_no,
    header_flag,
    delete_flag,
    jump_flag,
    cc_flag,
    bcc_flag,
    folding,
    save_text,
    delete_link,
    apop_flag,
};
inline constexpr int kPermissionCount = 19;

enum class FixedControl { none, on_off_list, number_list, text_edit };
FixedControl fixed_control_of(Permission permission);

// The settings field of a row's may-change box, and of its ON/OFF list
// (nullptr for the rows that have none).
bool ServerSettings::*may_change_field(Permission permission);
bool ServerSettings::*fixed_flag_field(Permission permission);

struct PermissionsPageFields {
    std::array<bool, kPermissionCount> may_change{};
    // The ON/OFF lists: true when "ON" is selected (rows with an on_off_list).
    std::array<bool, kPermissionCount> fixed_on{};
    int upload_item = 0;       // list "1" ... "10": index 0 ... 9
    std::string column_count;  // edit texts
    std::string row_count;
    std::string quotation;     // at most 6 bytes
};

// The enabling rule: the row's fixed-value control and its label.
bool fixed_control_enabled(const PermissionsPageFields& fields, Permission permission);

inline constexpr std::size_t kQuotationEditLimit = 6;

class PermissionsPage {
public:
    explicit PermissionsPage(Configuration& config) : config_(config) {}

    PermissionsPageFields open() const;
    // The page's own controls cannot hold a wrong value, so only a text that
    // no control would take fails: a quotation over 6 bytes, or one that
    // leaves the header texts over their room (kPathTooLongMessage).
    ConfirmResult confirm(const PermissionsPageFields& fields);

private:
    Configuration& config_;
};

// How the page reads its count edits: a number when the text begins with a
// digit, else 0; 0 or above the limit gives the default.
int read_count_text(const std::string& text, int limit, int fallback);

}  // namespace qavo

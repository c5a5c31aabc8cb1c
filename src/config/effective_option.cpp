/*
 * Chooses between the user's own value and the administrator's fixed value for an option. Three
 * switches map the same enumerator to a permission, a fixed value and a user value, and
 * effective_option combines them. The quotation mark is text rather than a number, so it has its
 * own function with the same rule. Nothing is cached: a changed permission shows at the next call,
 * and the user's stored value is not altered by it.
 */
#include "config/effective_option.h"

namespace qavo {

bool may_change(const ServerSettings& s, UserOption option) {
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when UserOption grows. A new option needs a case in all three switches.
    switch (option) {
        case UserOption::column_count: return s.may_change_column_count;
        case UserOption::row_count: return s.may_change_row_count;
        case UserOption::upload_no: return s.may_change_upload_no;
        case UserOption::header_flag: return s.may_change_header_flag;
        case UserOption::delete_flag: return s.may_change_delete_flag;
        case UserOption::jump_flag: return s.may_change_jump_flag;
        case UserOption::cc_flag: return s.may_change_cc_flag;
        case UserOption::bcc_flag: return s.may_change_bcc_flag;
        case UserOption::folding: return s.may_change_folding;
        case UserOption::save_text: return s.may_change_save_text;
        case UserOption::delete_link: return s.may_change_delete_link;
        case UserOption::apop_flag: return s.may_change_apop_flag;
    }
    // Only a value outside the enumerators gets here. Refusing it sends effective_option to
    // fixed_value, which then returns 0.
    return false;
}

int fixed_value(const ServerSettings& s, UserOption option) {
    switch (option) {
        case UserOption::column_count: return s.fixed_column_count;
        case UserOption::row_count: return s.fixed_row_count;
        case UserOption::upload_no: return s.fixed_upload_no;
        case UserOption::header_flag: return s.fixed_header_flag;
        case UserOption::delete_flag: return s.fixed_delete_flag;
        case UserOption::jump_flag: return s.fixed_jump_flag;
        case UserOption::cc_flag: return s.fixed_cc_flag;
        case UserOption::bcc_flag: return s.fixed_bcc_flag;
        case UserOption::folding: return s.fixed_folding;
        case UserOption::save_text: return s.fixed_save_text;
        case UserOption::delete_link: return s.fixed_delete_link;
        case UserOption::apop_flag: return s.fixed_apop_flag;
    }
    return 0;
}

int user_value(const UserRecord& u, UserOption option) {
    switch (option) {
        case UserOption::column_count: return u.column_count;
        case UserOption::row_count: return u.row_count;
        case UserOption::upload_no: return u.upload_no;
        case UserOption::header_flag: return u.header_flag;
        case UserOption::delete_flag: return u.delete_flag;
        case UserOption::jump_flag: return u.jump_flag;
        case UserOption::cc_flag: return u.cc_flag;
        case UserOption::bcc_flag: return u.bcc_flag;
        case UserOption::folding: return u.folding;
        case UserOption::save_text: return u.save_text;
        case UserOption::delete_link: return u.delete_link;
        case UserOption::apop_flag: return u.apop_flag;
    }
    return 0;
}

int effective_option(const ServerSettings& settings, const UserRecord& user, UserOption option) {
    // With a fixed row count of 20 and a user's own 50, the result is 50 while users may change it
    // and 20 otherwise.
    return may_change(settings, option) ? user_value(user, option) : fixed_value(settings, option);
}

std::string_view effective_quotation(const ServerSettings& settings, const UserRecord& user) {
    // The result is a view that owns no text, so the record it came from must outlive it and stay
    // unchanged meanwhile.
    return settings.may_change_quotation ? user.quotation.view() : settings.fixed_quotation.view();
}

}  // namespace qavo

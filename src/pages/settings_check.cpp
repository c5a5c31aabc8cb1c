/*
 * Checks a posted settings form and gathers the complaints as one HTML string. check_settings runs
 * the tests one after another without stopping at a failure, so the user sees all of them at once;
 * an empty result means acceptance. The number tests also correct the entry, and
 * replace_unusable_numbers reuses them without messages. signature_to_store gives the length test
 * the trimmed form, and poppassd_wanted decides separately whether a changed password is to be
 * passed on.
 */
#include "pages/settings_check.h"

#include <cstdio>

#include "common/text.h"
#include "config/user_accounts.h"
#include "mime/mail_address.h"
#include "pages/settings_texts.h"

namespace qavo {

namespace {

constexpr int kMostRows = 30;
constexpr int kFewestColumns = 10;
constexpr int kMostColumns = 200;
constexpr int kRowsInstead = 10;
constexpr int kColumnsInstead = 80;

// Collects messages in the form's language, each closed with "<br>". take() moves the text out, so
// it belongs at the end of the check.
class ErrorList {
public:
    explicit ErrorList(Language language) : language_(language) {}
    void add(int text) { add_text(catalogue_text(text, language_)); }
    // The catalogue text serves as the format and has to take exactly one int, here the upper
    // limit.
    void add_with_number(int text, int number) {
        char message[256];
        std::snprintf(message, sizeof message, catalogue_text(text, language_), number);
        add_text(message);
    }
    void add_text(const char* message) {
        errors_ += message;
        errors_ += "<br>";
    }
    std::string take() { return std::move(errors_); }

private:
    Language language_;
    std::string errors_;
};

void check_pop3_user(const SettingsEntry& entry, const SettingsCheckContext& context, ErrorList& errors) {
    std::string_view pop3_user = entry.pop3_user.view();
    if (pop3_user.empty()) {
        errors.add(settings_text::no_pop3_user);
    } else if (!pop3_user_usable_as_file_name(pop3_user)) {
        errors.add_text(context.language == Language::english ? kRefusedPop3UserMessageEnglish
                                                              : kRefusedPop3UserMessage);
    }
    const UserRecord* holder = find_user_by_pop3_user(*context.users, pop3_user);
    // Keeping one's own name is no clash. With no `self` given, any holder counts as one.
    if (holder != nullptr && holder != context.self) {
        errors.add(settings_text::pop3_user_taken);
    }
}

void check_passwords(const SettingsEntry& entry, const SettingsCheckContext& context, ErrorList& errors) {
    const std::string_view old_password = entry.old_password.view();
    const std::string_view new_password = entry.new_password.view();
    const std::string_view again = entry.new_password_again.view();
    // An account without a POP3 user name has no old password to ask for, so it is treated like a
    // registration: the new password is then required.
    bool asks_old_password =
        context.mode == SettingsMode::change && context.self != nullptr && !context.self->pop3_user.empty();
    if (!asks_old_password) {
        if (new_password != again) errors.add(settings_text::passwords_differ);
        if (new_password.empty() && again.empty()) errors.add(settings_text::password_missing);
        return;
    }
    // An empty old password is accepted only if no new one is given. Leaving all three fields
    // empty therefore passes, while a new password alone is refused here.
    if ((!old_password.empty() && old_password != context.self->password.view()) ||
        (old_password.empty() && !new_password.empty())) {
        errors.add(settings_text::old_password_wrong);
    }
    if (new_password != again) errors.add(settings_text::new_passwords_differ);
    // Tests for both new fields being empty; if just one is filled, the comparison above has
    // already complained.
    if (!old_password.empty() && new_password.empty() && again.empty()) {
        errors.add(settings_text::new_password_missing);
    }
}

// A number typed into the form: refused (when `errors` is given) and
// replaced outside [lowest, highest] where users may change it, replaced
// where they may not.
template <std::size_t Capacity>
void check_number(FixedText<Capacity>& typed, bool changeable, int lowest, int highest, int instead,
                  int message, ErrorList* errors) {
    // For rows, 30 is kept as typed, while 31 adds the message with the limit 30 and becomes 10.
    // Where users may not change the number, it is replaced without a message, whatever was typed.
    if (changeable) {
        long value = read_decimal(typed.c_str());
        if (value >= lowest && value <= highest) {
            return;
        }
        if (errors != nullptr) {
            errors->add_with_number(message, highest);
        }
    }
    assign_number(typed, instead);
}

void check_numbers(SettingsEntry& entry, const ServerSettings& settings, ErrorList* errors) {
    check_number(entry.row_count, settings.may_change_row_count, 1, kMostRows, kRowsInstead,
                 settings_text::rows_out_of_range, errors);
    check_number(entry.column_count, settings.may_change_column_count, kFewestColumns, kMostColumns,
                 kColumnsInstead, settings_text::columns_out_of_range, errors);
}

}  // namespace

void replace_unusable_numbers(SettingsEntry& entry, const ServerSettings& settings) {
    check_numbers(entry, settings, nullptr);
}

std::string_view signature_to_store(const SettingsEntry& entry) {
    std::string_view text = entry.signature;
    // "abc\r\n\r\n" becomes "abc", and a signature of line breaks alone becomes empty. The result
    // is a view into `entry`, so it must not outlive it.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string check_settings(SettingsEntry& entry, const SettingsCheckContext& context) {
    const ServerSettings& settings = *context.settings;
    ErrorList errors(context.language);
    check_pop3_user(entry, context, errors);
    check_passwords(entry, context, errors);
    if (entry.name.empty()) {
        errors.add(settings_text::no_name);
    }
    if (entry.mail_address.empty()) {
        errors.add(settings_text::no_mail_address);
    } else if (!is_acceptable_address(entry.mail_address.c_str())) {
        errors.add(settings_text::bad_mail_address);
    }
    // Changes `entry` even when other tests have failed, because the form is shown again with
    // these numbers.
    check_numbers(entry, settings, &errors);
    // Measured as it would be stored: the line end the form adds to the
    // last line does not count against the room.
    if (settings.may_change_signature && signature_to_store(entry).size() > kLongestSignature) {
        errors.add(settings_text::signature_too_long);
    }
    return errors.take();
}

bool poppassd_wanted(const SettingsEntry& entry, SettingsMode mode, const ServerSettings& settings) {
    if (mode != SettingsMode::change || entry.old_password.empty() || entry.new_password.empty() ||
        !settings.may_change_password) {
        return false;
    }
    // `entry.poppassd` counts only where users may choose; otherwise the posted value is ignored
    // in favour of the fixed one.
    return settings.may_change_poppassd ? entry.poppassd : settings.fixed_poppassd;
}

}  // namespace qavo

// The administrator password: the dialog that sets, changes or deletes it,
// and the prompt of the gate that guards the other administration commands.
#pragma once

#include <string_view>

#include "config/configuration.h"
#include "admin/dialog_message.h"

namespace qavo {

// The three password edits, top to bottom. With a password set: the old
// password, the new one (empty deletes it) and its repetition. With none
// set: the new password and its repetition (the third edit is hidden).
struct AdminPasswordFields {
    std::string_view first;
    std::string_view second;
    std::string_view third;
};

// The edits are read up to this many bytes (the field's limit).
inline constexpr std::size_t kAdminPasswordReadLimit = 39;

class AdminPasswordDialog {
public:
    explicit AdminPasswordDialog(Configuration& config);

    bool password_set() const { return password_set_; }
    const char* title() const;         // also how the tray finds an open copy
    const char* first_label() const;
    const char* second_label() const;
    const char* third_label() const;
    bool third_shown() const { return password_set_; }

    // OK. A failed check returns its message ("Qavo Error") and changes
    // nothing. Otherwise the result ("Qavo"; none when no password was set
    // and none is given), the password stored and the settings saved.
    ConfirmResult confirm(const AdminPasswordFields& fields);

private:
    Configuration& config_;
    bool password_set_;
};

// The prompt's texts.
inline constexpr const char* kPasswordPromptTitle = "管理者用パスワード入力";
inline constexpr const char* kPasswordPromptText = "パスワードを入力してください。";

// The gate: passes at once when no password is set; otherwise only the
// exact password passes. A wrong one yields "管理者用パスワードが違います。".
extern const char* const kWrongAdminPasswordMessage;
bool admin_password_required(const ServerSettings& settings);
DialogMessage check_admin_password(const ServerSettings& settings, std::string_view entered);

}  // namespace qavo

// The user editor: adds a user account, or changes one, after checking the
// fields in order; a changed password can also be passed on to the POP3
// server through poppassd. On success the account is stored and its block
// saved into the settings file.
#pragma once

#include <string>
#include <string_view>

#include "config/configuration.h"
#include "admin/dialog_message.h"
#include "admin/poppassd_runner.h"

namespace qavo {

enum class EditorMode { add, change };

struct UserEditorFields {
    std::string name;            // Shift_JIS texts as typed
    std::string mail_address;
    std::string pop3_user;
    std::string password;        // change mode: empty keeps the stored one
    std::string password_again;
    bool use_poppassd = false;   // change mode only
    bool cc_flag = false;
    bool bcc_flag = false;
};

class UserEditor {
public:
    // `selected_pop3_user` names the user to change (change mode).
    // `poppassd` may be null where no exchange can be run.
    UserEditor(Configuration& config, EditorMode mode, std::string_view selected_pop3_user = {},
               PoppassdRunner* poppassd = nullptr);

    const char* title() const;
    const char* password_label() const;
    const char* password_again_label() const;
    bool poppassd_box_shown() const { return mode_ == EditorMode::change; }
    bool poppassd_box_enabled() const;

    // Fills the fields as the editor opens. In change mode, when the user is
    // no longer there, the message "設定変更ができません。" is returned and the
    // editor closes.
    DialogMessage open(UserEditorFields& fields);

    // OK. A failed check returns its message and stores nothing (the editor
    // stays open). On success `stored` is set, and `saved` when the block
    // reached the settings file.
    ConfirmResult confirm(const UserEditorFields& fields);

    // The account added or changed by the last successful confirm.
    const UserRecord* user() const { return user_; }

private:
    DialogMessage check(const UserEditorFields& fields) const;
    DialogMessage pass_on_password(const UserEditorFields& fields);

    Configuration& config_;
    EditorMode mode_;
    std::string selected_pop3_user_;
    PoppassdRunner* poppassd_;
    UserRecord* user_ = nullptr;  // change mode: the user being changed
};

}  // namespace qavo

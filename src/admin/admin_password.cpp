/*
 * Decides whether typed passwords may set, replace or clear the administrator password, and
 * whether an entered one passes the gate. Both paths cut the typed text with the same helper
 * before comparing, so what was stored can be matched again later. A change runs through all its
 * checks first and only then, under the global lock, touches the settings and saves them. An empty
 * stored password stands for none set.
 */
#include "admin/admin_password.h"

#include <string>

#include "common/text.h"
#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "admin/settings_header_texts.h"

namespace qavo {

namespace {

const char* const kWrongOldPasswordMessage = "管理者用旧パスワードが違います。";
const char* const kNewPasswordMismatchMessage =
    "新パスワードと新パスワード再入力には同じものを入れてください。";
const char* const kPasswordMismatchMessage =
    "パスワードとパスワード再入力には同じものを入れてください。";
const char* const kDeletedMessage = "パスワードを削除しました。";
const char* const kChangedMessage = "パスワードを変更しました。";
const char* const kSetMessage = "パスワードを設定しました。";
// The new password would push the header texts over their room.
const char* const kPasswordNoRoomMessage = "パスワードが長すぎます。";

// An edit's text as the dialog reads it: at most 39 bytes, never half of a
// double-byte character.
std::string_view read_edit(std::string_view text) {
    // With twenty double-byte characters, 40 bytes, the limit of 39 would split the last one, so
    // 38 bytes are kept. The result is a view into the caller's text, not a copy.
    return text.substr(0, sjis_safe_length(text.data(), text.size(), kAdminPasswordReadLimit));
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const pointer at
// namespace scope would otherwise be local to this file.
const char* const kWrongAdminPasswordMessage = "管理者用パスワードが違います。";

// Whether a password is set is read once here, so the labels and the branch taken in confirm agree
// on what each edit means for as long as the dialog lives. The configuration is held by reference
// and must outlive it.
AdminPasswordDialog::AdminPasswordDialog(Configuration& config)
    : config_(config), password_set_(!config.settings.admin_password.empty()) {}

const char* AdminPasswordDialog::title() const {
    return password_set_ ? "管理者パスワード変更" : "管理者パスワード設定";
}

const char* AdminPasswordDialog::first_label() const {
    return password_set_ ? "旧パスワード(&O)" : "パスワード(&N)";
}

const char* AdminPasswordDialog::second_label() const {
    return password_set_ ? "新パスワード(&N) 入力無しで削除" : "パスワード再入力(&R)";
}

// Defined here, not in the header, so that every front end gets the text in
// Shift_JIS whatever its own execution charset.
const char* AdminPasswordDialog::third_label() const { return "新パスワード再入力(&R)"; }

ConfirmResult AdminPasswordDialog::confirm(const AdminPasswordFields& fields) {
    ConfirmResult result;
    std::string_view first = read_edit(fields.first);
    std::string_view second = read_edit(fields.second);
    std::string_view third = read_edit(fields.third);
    std::string_view password;
    if (password_set_) {
        if (first != config_.settings.admin_password.view()) {
            result.message = DialogMessage::failure(kWrongOldPasswordMessage);
            return result;
        }
        if (second != third) {
            result.message = DialogMessage::failure(kNewPasswordMismatchMessage);
            return result;
        }
        // May be empty here, which deletes the password.
        password = second;
    } else {
        if (first != second) {
            result.message = DialogMessage::failure(kPasswordMismatchMessage);
            return result;
        }
        password = first;
    }
    // The check runs on a separate set of texts with the new password put in, so a refusal leaves
    // the settings as they were. The password shares its room with the other header texts, so even
    // one within the read limit can be refused.
    HeaderTexts texts = header_texts_of(config_.settings);
    texts.admin_password = password;
    if (!header_texts_fit(texts)) {
        result.message = DialogMessage::failure(kPasswordNoRoomMessage);
        return result;
    }
    if (password_set_) {
        result.message = DialogMessage::notice(password.empty() ? kDeletedMessage : kChangedMessage);
    } else if (!password.empty()) {
        result.message = DialogMessage::notice(kSetMessage);
    }
    // Held until the return, so the assignment and the save happen under one lock.
    GlobalLockGuard lock(global_lock());
    config_.settings.admin_password = password;
    result.stored = true;
    result.saved = save_settings(config_);
    return result;
}

bool admin_password_required(const ServerSettings& settings) {
    return !settings.admin_password.empty();
}

DialogMessage check_admin_password(const ServerSettings& settings, std::string_view entered) {
    if (!admin_password_required(settings) || read_edit(entered) == settings.admin_password.view()) {
        return {};
    }
    return DialogMessage::failure(kWrongAdminPasswordMessage);
}

}  // namespace qavo

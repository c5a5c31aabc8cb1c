/*
 * Adds or changes one user account in two steps: open() prepares the fields and, for a change,
 * finds the account; confirm() checks them, passes a new password on if asked, and only then
 * writes the record and saves it. The steps share user_, which open() sets for a change and
 * confirm() sets for an addition. The global lock is taken for short stretches around the shared
 * user list and is not held by this code during the exchange with the POP3 server.
 */
#include "admin/user_editor.h"

#include <new>

#include "common/text.h"
#include "platform/global_lock.h"
#include "config/user_accounts.h"

namespace qavo {

namespace {

const char* const kUserGoneMessage = "設定変更ができません。";
const char* const kNoNameMessage = "名前を入力してください。";
const char* const kNoMailAddressMessage = "メールアドレスを入力してください。";
const char* const kBadMailAddressMessage = "メールアドレスが正しくありません。";
const char* const kNoPop3UserMessage = "POP3ユーザー名を入力してください。";
const char* const kPop3UserTakenMessage = "すでに登録済みのPOP3ユーザー名です。";
const char* const kNoPasswordMessage =
    "パスワードとパスワード再入力にパスワードを入力してください。";
const char* const kPasswordMismatchMessage =
    "パスワードとパスワード再入力には同じものを入力してください。";
const char* const kUserListFullMessage = "これ以上の登録はできません。";
const char* const kNoMemoryForUserMessage = "新規登録できません。";
const char* const kNoPoppassdMessage = "poppassd を使用できません。";
const char* const kPoppassdFailedMessage = "poppassd によるパスワード更新に失敗しました。";
// Texts longer than their fields can hold are refused, never cut.
const char* const kNameTooLongMessage = "名前が長すぎます。";
const char* const kMailAddressTooLongMessage = "メールアドレスが長すぎます。";
const char* const kPop3UserTooLongMessage = "POP3ユーザー名が長すぎます。";
const char* const kPasswordTooLongMessage = "パスワードが長すぎます。";

// The longest text a record's field accepts, one byte below its capacity: a capacity of 64 would
// give 63.
template <typename Text>
constexpr std::size_t kLimit = Text::capacity - 1;

bool holds_at_sign(const std::string& text) { return find_byte(text.c_str(), '@') != nullptr; }

}  // namespace

UserEditor::UserEditor(Configuration& config, EditorMode mode, std::string_view selected_pop3_user,
                       PoppassdRunner* poppassd)
    : config_(config), mode_(mode), selected_pop3_user_(selected_pop3_user), poppassd_(poppassd) {}

const char* UserEditor::title() const {
    return mode_ == EditorMode::add ? "ユーザーの追加" : "ユーザー設定変更";
}

const char* UserEditor::password_label() const {
    return mode_ == EditorMode::add ? "パスワード(&P)" : "新パスワード入力(&P)";
}

const char* UserEditor::password_again_label() const {
    return mode_ == EditorMode::add ? "パスワード再入力(&R)" : "新パスワード再入力(&R)";
}

bool UserEditor::poppassd_box_enabled() const {
    return mode_ == EditorMode::change && config_.settings.fixed_poppassd;
}

DialogMessage UserEditor::open(UserEditorFields& fields) {
    // Whatever the caller had in the fields is dropped. The password fields stay empty even for a
    // change, which confirm() takes as keeping the stored password.
    fields = UserEditorFields{};
    if (mode_ == EditorMode::add) {
        return {};
    }
    GlobalLockGuard lock(global_lock());
    // confirm() works on this pointer, so a change needs open() first; without it confirm()
    // answers that the user is gone.
    user_ = find_user_by_pop3_user(config_.users, selected_pop3_user_);
    if (user_ == nullptr) {
        return DialogMessage::failure(kUserGoneMessage);
    }
    fields.name = user_->name.view();
    fields.mail_address = user_->mail_address.view();
    fields.pop3_user = user_->pop3_user.view();
    fields.use_poppassd = config_.settings.fixed_poppassd;
    fields.cc_flag = user_->cc_flag != 0;
    fields.bcc_flag = user_->bcc_flag != 0;
    return {};
}

// The first failing test decides the message, and later ones are not reached: a mail address "abc"
// is refused for its missing "@" before its length is looked at. Nothing is modified here, so the
// caller may correct the fields and confirm again.
DialogMessage UserEditor::check(const UserEditorFields& f) const {
    if (f.name.empty()) return DialogMessage::failure(kNoNameMessage);
    if (f.name.size() > kLimit<decltype(UserRecord::name)>) {
        return DialogMessage::failure(kNameTooLongMessage);
    }
    if (f.mail_address.empty()) return DialogMessage::failure(kNoMailAddressMessage);
    if (!holds_at_sign(f.mail_address)) return DialogMessage::failure(kBadMailAddressMessage);
    if (f.mail_address.size() > kLimit<decltype(UserRecord::mail_address)>) {
        return DialogMessage::failure(kMailAddressTooLongMessage);
    }
    if (f.pop3_user.empty()) return DialogMessage::failure(kNoPop3UserMessage);
    if (f.pop3_user.size() > kLimit<decltype(UserRecord::pop3_user)>) {
        return DialogMessage::failure(kPop3UserTooLongMessage);
    }
    {
        // In change mode the user being changed may keep its own name.
        const UserRecord* self = mode_ == EditorMode::change ? user_ : nullptr;
        GlobalLockGuard lock(global_lock());
        for (const auto& other : config_.users.records) {
            // Records are told apart by pointer, not by name, so a change to a name that another
            // record holds is still refused.
            if (other.get() != self && other->pop3_user == f.pop3_user) {
                return DialogMessage::failure(kPop3UserTakenMessage);
            }
        }
    }
    // The files kept for a user are looked up by this name, so a name that cannot serve as a file
    // name is refused before it is stored.
    if (!pop3_user_usable_as_file_name(f.pop3_user)) {
        return DialogMessage::failure(kRefusedPop3UserMessage);
    }
    if (mode_ == EditorMode::add && f.password.empty()) {
        return DialogMessage::failure(kNoPasswordMessage);
    }
    // For a change, two empty fields pass and mean no new password; one filled and one empty field
    // fail here.
    if (f.password != f.password_again) return DialogMessage::failure(kPasswordMismatchMessage);
    if (f.password.size() > kLimit<decltype(UserRecord::password)>) {
        return DialogMessage::failure(kPasswordTooLongMessage);
    }
    // Only an addition lengthens the list, so accounts can still be changed when it is full.
    if (mode_ == EditorMode::add) {
        GlobalLockGuard lock(global_lock());
        if (user_count(config_.users) >= static_cast<std::size_t>(ServerSettings::max_users)) {
            return DialogMessage::failure(kUserListFullMessage);
        }
    }
    return {};
}

// An empty message means either that there was nothing to pass on or that the server took the new
// password; confirm() goes on in both cases.
DialogMessage UserEditor::pass_on_password(const UserEditorFields& f) {
    if (mode_ != EditorMode::change || f.password.empty() || !f.use_poppassd) {
        return {};
    }
    if (poppassd_ == nullptr) {
        return DialogMessage::failure(kNoPoppassdMessage);
    }
    std::string old_password;
    {
        // The old password is copied under the lock and the exchange runs after its release, so a
        // slow server does not hold up threads that need the lock.
        GlobalLockGuard lock(global_lock());
        old_password = user_->password.view();
    }
    int outcome = poppassd_->change_password(*user_, f.pop3_user, old_password, f.password);
    // An exchange that could not start is reported like a missing runner; other outcomes than
    // kDone count as a failed update.
    if (outcome == PoppassdRunner::kNotStarted) {
        return DialogMessage::failure(kNoPoppassdMessage);
    }
    if (outcome != PoppassdRunner::kDone) {
        return DialogMessage::failure(kPoppassdFailedMessage);
    }
    return {};
}

ConfirmResult UserEditor::confirm(const UserEditorFields& f) {
    ConfirmResult result;
    if (mode_ == EditorMode::change && user_ == nullptr) {
        result.message = DialogMessage::failure(kUserGoneMessage);
        return result;
    }
    result.message = check(f);
    if (result.message) {
        return result;
    }
    std::unique_ptr<UserRecord> added;
    if (mode_ == EditorMode::add) {
        // Allocated before the list is touched, and with nothrow, so that a lack of memory becomes
        // a message and not an exception.
        added.reset(new (std::nothrow) UserRecord);
        if (!added) {
            result.message = DialogMessage::failure(kNoMemoryForUserMessage);
            return result;
        }
    }
    // The POP3 server comes before the record: if it refuses the new password, nothing is stored
    // here and the old one stays in use on both sides.
    result.message = pass_on_password(f);
    if (result.message) {
        return result;
    }
    GlobalLockGuard lock(global_lock());
    UserRecord& user = added ? *added : *user_;
    user.name = f.name;
    user.mail_address = f.mail_address;
    user.pop3_user = f.pop3_user;
    // Empty is possible only for a change, since check() demands a password for an addition; the
    // stored one then stays.
    if (!f.password.empty()) {
        user.password = f.password;
    }
    user.cc_flag = f.cc_flag ? 1 : 0;
    user.bcc_flag = f.bcc_flag ? 1 : 0;
    if (added) {
        set_new_user_options(user);
        // The pointer is taken before the move, because ownership goes to the list and the save
        // below still needs the record. Numbering comes after the append so that it covers the new
        // record.
        user_ = added.get();
        append_user(config_.users, std::move(added));
        number_users(config_.users);
    }
    // Set before the save: if the file cannot be written, the account is still changed in memory,
    // and the caller sees stored true with saved false.
    result.stored = true;
    result.saved = save_user(config_, *user_);
    return result;
}

}  // namespace qavo

/*
 * Checks the logic behind the dialog that adds a user or changes an existing one. A test opens a
 * UserEditor, fills a UserEditorFields and calls confirm(), then examines the returned
 * ConfirmResult, the records in config_ and the configuration file. In change mode the user is
 * found by POP3 user name, and a new password may first have to pass through a PoppassdRunner,
 * which FakePoppassd replaces. The file sizes expected here are 800 bytes plus 1600 for each user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/user_editor.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

// Fields that pass every check in add mode. Tests spoil or replace single fields, so a refusal can
// be put down to that change.
UserEditorFields valid_fields() {
    UserEditorFields f;
    f.name = "山田太郎";
    f.mail_address = "taro@example.jp";
    f.pop3_user = "taro";
    f.password = "secret";
    f.password_again = "secret";
    return f;
}

// Records the exchange and answers with a fixed outcome.
class FakePoppassd : public PoppassdRunner {
public:
    explicit FakePoppassd(int outcome) : outcome_(outcome) {}
    int change_password(UserRecord& user, std::string_view pop3_user, std::string_view old_password,
                        std::string_view new_password) override {
        // The strings are copied because the views need not outlive the call. The record is kept
        // as a pointer, so a test can check which object was passed.
        calls.push_back({&user, std::string(pop3_user), std::string(old_password), std::string(new_password)});
        return outcome_;
    }
    struct Call {
        UserRecord* user;
        std::string pop3_user, old_password, new_password;
    };
    std::vector<Call> calls;

private:
    int outcome_;
};

class UserEditorTest : public AdminHome {
protected:
    // Goes through one complete add dialog with a new editor. open() is called first, as the
    // dialog would, but its fields are discarded and the caller's are confirmed.
    ConfirmResult add(const UserEditorFields& f) {
        UserEditor editor(config_, EditorMode::add);
        UserEditorFields opened;
        EXPECT_FALSE(editor.open(opened));
        return editor.confirm(f);
    }
};

TEST_F(UserEditorTest, AddModeChecksInOrder) {
    // This user makes "jiro" a taken name for one of the cases and accounts for the single record
    // expected after each refusal.
    add_user("jiro", "Jiro");
    // Many rows spoil a second field that is checked later, so the message also proves the order:
    // "no name" clears the mail address too, yet the complaint is about the name. Lengths count
    // bytes. 40 is the first refused length for the name, POP3 user and password, and the long
    // mail address has 70 + 11 = 81 bytes against a limit of 79.
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to a plain function pointer.
        void (*breaks)(UserEditorFields&);
        const char* message;
    } cases[] = {
        {"no name", [](UserEditorFields& f) { f.name.clear(); f.mail_address.clear(); },
         "名前を入力してください。"},
        {"name over 39 bytes", [](UserEditorFields& f) { f.name = std::string(40, 'n'); f.mail_address.clear(); },
         "名前が長すぎます。"},
        {"no mail address", [](UserEditorFields& f) { f.mail_address.clear(); f.pop3_user.clear(); },
         "メールアドレスを入力してください。"},
        {"mail address without @", [](UserEditorFields& f) { f.mail_address = "taro.example.jp"; f.pop3_user.clear(); },
         "メールアドレスが正しくありません。"},
        // "ァ" is 83 40 in Shift_JIS: its trail byte is no "@".
        {"a trail byte 0x40 is no @", [](UserEditorFields& f) { f.mail_address = "ァexample.jp"; },
         "メールアドレスが正しくありません。"},
        {"mail address over 79 bytes",
         [](UserEditorFields& f) { f.mail_address = std::string(70, 'm') + "@example.jp"; },
         "メールアドレスが長すぎます。"},
        {"no pop3 user", [](UserEditorFields& f) { f.pop3_user.clear(); f.password.clear(); },
         "POP3ユーザー名を入力してください。"},
        {"pop3 user over 39 bytes", [](UserEditorFields& f) { f.pop3_user = std::string(40, 'u'); },
         "POP3ユーザー名が長すぎます。"},
        {"pop3 user taken", [](UserEditorFields& f) { f.pop3_user = "jiro"; f.password.clear(); },
         "すでに登録済みのPOP3ユーザー名です。"},
        {"pop3 user with a slash", [](UserEditorFields& f) { f.pop3_user = "a/b"; f.password.clear(); },
         kRefusedPop3UserMessage},
        {"pop3 user with a backslash", [](UserEditorFields& f) { f.pop3_user = "a\\b"; },
         kRefusedPop3UserMessage},
        {"pop3 user with a colon", [](UserEditorFields& f) { f.pop3_user = "c:x"; }, kRefusedPop3UserMessage},
        {"pop3 user dot", [](UserEditorFields& f) { f.pop3_user = "."; }, kRefusedPop3UserMessage},
        {"pop3 user dot dot", [](UserEditorFields& f) { f.pop3_user = ".."; }, kRefusedPop3UserMessage},
        {"no password", [](UserEditorFields& f) { f.password.clear(); f.password_again.clear(); },
         "パスワードとパスワード再入力にパスワードを入力してください。"},
        {"no password but a repetition", [](UserEditorFields& f) { f.password.clear(); },
         "パスワードとパスワード再入力にパスワードを入力してください。"},
        {"different repetition", [](UserEditorFields& f) { f.password_again = "Secret"; },
         "パスワードとパスワード再入力には同じものを入力してください。"},
        {"password over 39 bytes",
         [](UserEditorFields& f) { f.password = f.password_again = std::string(40, 'p'); },
         "パスワードが長すぎます。"},
    };
    std::string before = file_bytes();
    for (const auto& c : cases) {
        // Each case starts from valid fields again, otherwise the damage of earlier rows would
        // hide the check under test.
        UserEditorFields f = valid_fields();
        c.breaks(f);
        ConfirmResult result = add(f);
        ASSERT_TRUE(result.message) << c.what;
        EXPECT_STREQ(result.message.text, c.message) << c.what;
        EXPECT_FALSE(result.stored) << c.what;
        EXPECT_EQ(config_.users.records.size(), 1u) << c.what;
    }
    // Comparing the whole file shows that no refused attempt wrote anything, not even a block that
    // reload() would ignore.
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(UserEditorTest, AddingStoresTheUserWithTheNewUserOptionsAndSavesItsBlock) {
    UserEditorFields f = valid_fields();
    f.cc_flag = true;
    ConfirmResult result = add(f);
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.saved);
    // The list was empty before, so the file holds the 800 bytes of settings and one user block.
    EXPECT_EQ(file_bytes().size(), 800u + 1600u);

    auto loaded = reload();
    ASSERT_EQ(loaded->users.records.size(), 1u);
    // The reference points into the reloaded configuration, so loaded has to stay alive while u is
    // used.
    const UserRecord& u = *loaded->users.records[0];
    EXPECT_EQ(u.name, "山田太郎");
    EXPECT_EQ(u.mail_address, "taro@example.jp");
    EXPECT_EQ(u.pop3_user, "taro");
    EXPECT_EQ(u.password, "secret");
    EXPECT_EQ(u.cc_flag, 1);
    EXPECT_EQ(u.bcc_flag, 0);
    EXPECT_EQ(u.delete_flag, 0);
    // The dialog has no fields for these options. The 10 rows, 80 columns and upload count of 1
    // match the defaults of fixed_row_count, fixed_column_count and fixed_upload_no in the server
    // settings.
    EXPECT_EQ(u.row_count, 10);
    EXPECT_EQ(u.column_count, 80);
    EXPECT_EQ(u.header_flag, 1);
    EXPECT_EQ(u.option_reserved_7, 1);
    EXPECT_EQ(u.option_reserved_8, 0);
    EXPECT_EQ(u.jump_flag, 0);
    EXPECT_EQ(u.upload_no, 1);
    EXPECT_EQ(u.folding, 0);
}

TEST_F(UserEditorTest, TheListHoldsAtMostTenUsers) {
    // Nine users are put in directly, so the add that follows is the tenth and must still succeed.
    for (int i = 0; i < 9; ++i) add_user("user" + std::to_string(i), "User");
    UserEditorFields f = valid_fields();
    EXPECT_FALSE(add(f).message);
    // A new name is needed because "taro" was stored by the add above and would itself be refused
    // as a duplicate.
    f.pop3_user = "eleventh";
    ConfirmResult full = add(f);
    ASSERT_TRUE(full.message);
    EXPECT_STREQ(full.message.text, "これ以上の登録はできません。");
    EXPECT_EQ(config_.users.records.size(), 10u);
}

TEST_F(UserEditorTest, ChangeModeOpensWithTheUsersFieldsAndEmptyPasswords) {
    UserRecord& user = add_user("hanako", "Hanako");
    user.bcc_flag = 1;
    // This setting does two things in change mode: it enables the poppassd box, and open() returns
    // the box already ticked.
    config_.settings.fixed_poppassd = true;
    UserEditor editor(config_, EditorMode::change, "hanako");
    EXPECT_STREQ(editor.title(), "ユーザー設定変更");
    EXPECT_STREQ(editor.password_label(), "新パスワード入力(&P)");
    EXPECT_STREQ(editor.password_again_label(), "新パスワード再入力(&R)");
    EXPECT_TRUE(editor.poppassd_box_shown());
    EXPECT_TRUE(editor.poppassd_box_enabled());
    UserEditorFields f;
    EXPECT_FALSE(editor.open(f));
    EXPECT_EQ(f.name, "Hanako");
    EXPECT_EQ(f.mail_address, "hanako@example.jp");
    EXPECT_EQ(f.pop3_user, "hanako");
    // The stored password is not handed to the dialog. Empty password fields therefore mean "keep
    // the old one" when the change is confirmed.
    EXPECT_TRUE(f.password.empty());
    EXPECT_TRUE(f.password_again.empty());
    EXPECT_TRUE(f.use_poppassd);
    EXPECT_FALSE(f.cc_flag);
    EXPECT_TRUE(f.bcc_flag);

    UserEditor add_editor(config_, EditorMode::add);
    EXPECT_STREQ(add_editor.title(), "ユーザーの追加");
    // The setting is still on at this point, so the box is hidden because of add mode and not
    // because of the setting.
    EXPECT_FALSE(add_editor.poppassd_box_shown());
    config_.settings.fixed_poppassd = false;
    // The editor was built while the setting was on and answers differently now, so the setting is
    // read at each call and not kept from construction.
    EXPECT_FALSE(editor.poppassd_box_enabled());
}

TEST_F(UserEditorTest, ChangeModeOfAUserThatIsGone) {
    // Construction does not report an unknown name. The caller learns of it from open(), and has
    // to check that message before showing the fields.
    UserEditor editor(config_, EditorMode::change, "nobody");
    UserEditorFields f;
    DialogMessage gone = editor.open(f);
    ASSERT_TRUE(gone);
    EXPECT_STREQ(gone.text, "設定変更ができません。");
    // confirm() reports the missing user as well, even with valid fields, so a user who is gone is
    // not quietly added again.
    EXPECT_STREQ(editor.confirm(valid_fields()).message.text, "設定変更ができません。");
}

TEST_F(UserEditorTest, ChangeModeKeepsItsOwnPop3UserAndTheStoredPassword) {
    add_user("taro", "Taro");
    add_user("jiro", "Jiro");
    UserEditor editor(config_, EditorMode::change, "jiro");
    UserEditorFields f;
    ASSERT_FALSE(editor.open(f));

    // Taking the name of another user is refused. A few lines below, confirming jiro's own name
    // passes, because the record being changed is left out of the search for duplicates.
    f.pop3_user = "taro";
    ConfirmResult taken = editor.confirm(f);
    ASSERT_TRUE(taken.message);
    EXPECT_STREQ(taken.message.text, "すでに登録済みのPOP3ユーザー名です。");

    f.pop3_user = "jiro";
    // With the password empty and only the repetition filled, change mode reports a mismatch. Add
    // mode asks for a password in the same situation, since it has no stored one to fall back on.
    f.password_again = "x";
    ConfirmResult mismatch = editor.confirm(f);
    ASSERT_TRUE(mismatch.message);
    EXPECT_STREQ(mismatch.message.text, "パスワードとパスワード再入力には同じものを入力してください。");

    // With both fields empty the stored "pw-jiro" stays, while the new name is saved.
    f.password_again.clear();
    f.name = "次郎";
    ConfirmResult kept = editor.confirm(f);
    EXPECT_FALSE(kept.message);
    EXPECT_TRUE(kept.saved);
    auto loaded = reload();
    ASSERT_EQ(loaded->users.records.size(), 2u);
    EXPECT_EQ(loaded->users.records[1]->name, "次郎");
    EXPECT_EQ(loaded->users.records[1]->password, "pw-jiro");
    EXPECT_EQ(loaded->users.records[0]->name, "Taro");

    f.pop3_user = "jiro2";
    f.password = f.password_again = "new";
    EXPECT_FALSE(editor.confirm(f).message);
    loaded = reload();
    EXPECT_EQ(loaded->users.records[1]->pop3_user, "jiro2");
    EXPECT_EQ(loaded->users.records[1]->password, "new");
    // Changing the POP3 user rewrites the existing block: there are still two blocks, and jiro2 is
    // still the second record.
    EXPECT_EQ(file_bytes().size(), 800u + 2 * 1600u);
}

TEST_F(UserEditorTest, APasswordPassedOnThroughPoppassd) {
    add_user("taro", "Taro");
    // The outcome 2 is neither kDone nor kNotStarted. It stands for an exchange that ran and
    // failed, which has its own message.
    const struct {
        int outcome;
        const char* message;
    } cases[] = {
        {PoppassdRunner::kDone, nullptr},
        {2, "poppassd によるパスワード更新に失敗しました。"},
        {PoppassdRunner::kNotStarted, "poppassd を使用できません。"},
    };
    for (const auto& c : cases) {
        FakePoppassd poppassd(c.outcome);
        UserEditor editor(config_, EditorMode::change, "taro", &poppassd);
        UserEditorFields f;
        ASSERT_FALSE(editor.open(f));
        // Copied before confirm(), which may overwrite the record. It is read anew in each round
        // because the successful first round has already changed the stored password.
        std::string old_password(config_.users.records[0]->password.view());
        f.use_poppassd = true;
        // Each round uses a different new password, so a refused change can be told from a stored
        // one.
        f.password = f.password_again = "next-" + std::to_string(c.outcome);
        ConfirmResult result = editor.confirm(f);
        ASSERT_EQ(poppassd.calls.size(), 1u);
        // The runner must receive the live record in config_, not a copy; comparing addresses
        // proves it.
        EXPECT_EQ(poppassd.calls[0].user, config_.users.records[0].get());
        EXPECT_EQ(poppassd.calls[0].pop3_user, "taro");
        EXPECT_EQ(poppassd.calls[0].old_password, old_password);
        EXPECT_EQ(poppassd.calls[0].new_password, f.password);
        if (c.message == nullptr) {
            EXPECT_FALSE(result.message);
            EXPECT_EQ(config_.users.records[0]->password, f.password);
        } else {
            ASSERT_TRUE(result.message);
            EXPECT_STREQ(result.message.text, c.message);
            // The exchange decides whether the change is stored: if it fails, the old password
            // stays, so the record does not get a password that the exchange did not set.
            EXPECT_EQ(config_.users.records[0]->password, old_password);
        }
    }
}

TEST_F(UserEditorTest, PoppassdIsNotAskedWithoutANewPasswordOrTheBox) {
    add_user("taro", "Taro");
    FakePoppassd poppassd(PoppassdRunner::kDone);
    UserEditor editor(config_, EditorMode::change, "taro", &poppassd);
    UserEditorFields f;
    ASSERT_FALSE(editor.open(f));
    f.use_poppassd = true;
    EXPECT_FALSE(editor.confirm(f).message);  // no new password
    // Now there is a new password but no tick, so it is stored locally without an exchange.
    // Together with the confirm above, this shows that both conditions are needed.
    f.use_poppassd = false;
    f.password = f.password_again = "new";
    EXPECT_FALSE(editor.confirm(f).message);
    EXPECT_TRUE(poppassd.calls.empty());

    UserEditor without(config_, EditorMode::change, "taro");  // nobody to run an exchange
    // open() fills f again from the record and empties the passwords, so the tick and the new
    // password have to be set after it.
    ASSERT_FALSE(without.open(f));
    f.use_poppassd = true;
    f.password = f.password_again = "newer";
    ConfirmResult refused = without.confirm(f);
    ASSERT_TRUE(refused.message);
    // Without a runner the user sees the same message as for kNotStarted, and the whole change is
    // refused instead of being stored locally.
    EXPECT_STREQ(refused.message.text, "poppassd を使用できません。");
    EXPECT_EQ(config_.users.records[0]->password, "new");
}

}  // namespace
}  // namespace qavo

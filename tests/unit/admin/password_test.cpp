/*
 * Tests setting, changing and deleting the administrator password, and the gate that compares a
 * typed password with the stored one. The dialog has two forms, chosen by whether a password is
 * stored: without one it takes the password and its repeat, with one it takes the old password,
 * the new one and its repeat. A confirmed entry goes into config_.settings and from there to the
 * file. The gate works on the settings alone and returns a refusal message, or an empty message
 * when the password passes.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/admin_password.h"
#include "admin/version_dialog.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

class AdminPasswordTest : public AdminHome {
protected:
    // Makes a new dialog for each attempt, so its form follows the password stored at that moment.
    // The third text may be left out because the form without a stored password has only two
    // edits.
    ConfirmResult confirm(const char* first, const char* second, const char* third = "") {
        AdminPasswordDialog dialog(config_);
        return dialog.confirm({first, second, third});
    }
};

TEST_F(AdminPasswordTest, WithoutAPasswordTheDialogAsksForOneTwice) {
    AdminPasswordDialog dialog(config_);
    EXPECT_FALSE(dialog.password_set());
    EXPECT_STREQ(dialog.title(), "管理者パスワード設定");
    EXPECT_STREQ(dialog.first_label(), "パスワード(&N)");
    EXPECT_STREQ(dialog.second_label(), "パスワード再入力(&R)");
    EXPECT_FALSE(dialog.third_shown());

    config_.settings.admin_password = "x";
    AdminPasswordDialog change(config_);
    EXPECT_STREQ(change.title(), "管理者パスワード変更");
    EXPECT_STREQ(change.first_label(), "旧パスワード(&O)");
    EXPECT_STREQ(change.second_label(), "新パスワード(&N) 入力無しで削除");
    EXPECT_STREQ(change.third_label(), "新パスワード再入力(&R)");
    EXPECT_TRUE(change.third_shown());
}

TEST_F(AdminPasswordTest, ChecksAndOutcomes) {
    // With an empty stored password, first and second are the new password and its repeat.
    // Otherwise first is the old password, second the new one and third its repeat. A null message
    // means that the dialog closes without a word.
    const struct {
        const char* stored;  // before
        const char* first;
        const char* second;
        const char* third;
        const char* message;
        bool failure;
        const char* after;
    } cases[] = {
        {"", "kanri", "kanri", "", "パスワードを設定しました。", false, "kanri"},
        {"", "kanri", "Kanri", "", "パスワードとパスワード再入力には同じものを入れてください。", true, ""},
        {"", "", "", "", nullptr, false, ""},
        {"kanri", "Kanri", "", "", "管理者用旧パスワードが違います。", true, "kanri"},
        {"kanri", "kanr", "new", "new", "管理者用旧パスワードが違います。", true, "kanri"},
        {"kanri", "kanri", "new", "New", "新パスワードと新パスワード再入力には同じものを入れてください。", true, "kanri"},
        {"kanri", "kanri", "new", "new", "パスワードを変更しました。", false, "new"},
        {"kanri", "kanri", "", "", "パスワードを削除しました。", false, ""},
        {"kanri", "kanri", "", "x", "新パスワードと新パスワード再入力には同じものを入れてください。", true, "kanri"},
    };
    for (const auto& c : cases) {
        config_.settings.admin_password = c.stored;
        // Saving the starting value first gives the file a known state, so the reload() below
        // shows whether this row, and not an earlier one, changed it.
        ASSERT_TRUE(save_settings(config_));
        ConfirmResult result = confirm(c.first, c.second, c.third);
        if (c.message == nullptr) {
            EXPECT_FALSE(result.message) << c.first;
        } else {
            ASSERT_TRUE(result.message) << c.first;
            EXPECT_STREQ(result.message.text, c.message);
            EXPECT_STREQ(result.message.caption_text(), c.failure ? "Qavo Error" : "Qavo");
        }
        // This also holds for the row with nothing typed and nothing stored: it shows no message
        // but still counts as stored.
        EXPECT_EQ(result.stored, !c.failure);
        EXPECT_EQ(config_.settings.admin_password, c.after) << c.first;
        EXPECT_EQ(reload()->settings.admin_password, c.after) << c.first;
    }
}

TEST_F(AdminPasswordTest, EditsAreReadUpTo39Bytes) {
    std::string typed(45, 'k');
    EXPECT_FALSE(confirm(typed.c_str(), typed.c_str()).failed());
    EXPECT_EQ(config_.settings.admin_password, std::string(39, 'k'));
    // The gate cuts what is typed in the same way, so the 45 bytes typed when the password was set
    // still open it, as do exactly 39. With 38 the texts differ and it refuses.
    EXPECT_FALSE(check_admin_password(config_.settings, typed));
    EXPECT_FALSE(check_admin_password(config_.settings, std::string(39, 'k')));
    EXPECT_TRUE(check_admin_password(config_.settings, std::string(38, 'k')));
    // A cut never leaves half of a double-byte character: 19 kanji are 38 bytes.
    std::string kanji;
    // Twenty characters are 40 bytes. A plain cut at 39 would keep the first byte of the
    // twentieth, so the whole character is dropped.
    for (int i = 0; i < 20; ++i) kanji += "漢";
    EXPECT_FALSE(confirm(std::string(39, 'k').c_str(), kanji.c_str(), kanji.c_str()).failed());
    EXPECT_EQ(config_.settings.admin_password.size(), 38u);
}

TEST_F(AdminPasswordTest, APasswordThatLeavesNoRoomIsRefused) {
    config_.settings.smtp_server = std::string(79, 's');
    config_.settings.pop3_server = std::string(79, 'p');
    config_.settings.top_page = std::string(79, 't');
    config_.settings.log_folder = std::string(255, 'l');
    config_.settings.background_image = std::string(80, 'b');  // 572 in all: 25 bytes left
    // Both lengths are below the 39 bytes of the edit, so only the room shared with the other
    // texts, 597 - 572 = 25, can decide between them.
    std::string fits(25, 'a');
    std::string too_long(26, 'a');
    ConfirmResult refused = confirm(too_long.c_str(), too_long.c_str());
    ASSERT_TRUE(refused.failed());
    EXPECT_STREQ(refused.message.text, "パスワードが長すぎます。");
    EXPECT_TRUE(config_.settings.admin_password.empty());
    EXPECT_FALSE(confirm(fits.c_str(), fits.c_str()).failed());
    EXPECT_EQ(config_.settings.admin_password, fits);
}

TEST(AdminPasswordGate, PassesWithoutAPasswordAndOnlyOnTheExactOne) {
    ServerSettings settings;
    EXPECT_FALSE(admin_password_required(settings));
    // With no password stored any entry passes, and false here means that there is no refusal.
    EXPECT_FALSE(check_admin_password(settings, "anything"));
    settings.admin_password = "Kanri";
    EXPECT_TRUE(admin_password_required(settings));
    EXPECT_FALSE(check_admin_password(settings, "Kanri"));
    // The comparison is exact: other case, a trailing space, an empty entry and a mere beginning
    // are all refused.
    for (const char* wrong : {"kanri", "KANRI", "Kanri ", "", "Kanr"}) {
        DialogMessage refused = check_admin_password(settings, wrong);
        ASSERT_TRUE(refused) << wrong;
        EXPECT_STREQ(refused.text, "管理者用パスワードが違います。");
        EXPECT_STREQ(refused.caption_text(), "Qavo Error");
    }
}

TEST(VersionDialog, ShowsTheVersion) {
    EXPECT_EQ(version_dialog_line(), "Version 1.52");
    EXPECT_STREQ(kVersionDialogTitleLine, "Qavo (solvane Web mail)");
}

}  // namespace
}  // namespace qavo

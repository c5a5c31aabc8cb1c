/*
 * Tests the page that decides, for each user setting, whether users may change it and which fixed
 * value applies if not. The first tests take the helper functions alone: which kind of control a
 * row has, when it is enabled, and how a typed count is read. The others go through open(), edit
 * the returned fields and pass them to confirm(), which either stores the whole page and saves it
 * or returns a message and stores nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/permissions_page.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

TEST(PermissionsEnabling, AFixedControlIsUsableOnlyWhileUsersMayNotChange) {
    PermissionsPageFields f;
    for (int i = 0; i < kPermissionCount; ++i) {
        auto permission = static_cast<Permission>(i);
        f.may_change[i] = false;
        // Rows without a control must report disabled in both states, so the expected value while
        // users may not change depends on the row.
        bool has_control = fixed_control_of(permission) != FixedControl::none;
        EXPECT_EQ(fixed_control_enabled(f, permission), has_control) << i;
        f.may_change[i] = true;
        EXPECT_FALSE(fixed_control_enabled(f, permission)) << i;
    }
    // The rows without a fixed value.
    for (Permission p : {Permission::name, Permission::mail_address, Permission::pop3_user,
                         Permission::password, Permission::signature}) {
        EXPECT_EQ(fixed_control_of(p), FixedControl::none);
    }
    EXPECT_EQ(fixed_control_of(Permission::upload_no), FixedControl::number_list);
    EXPECT_EQ(fixed_control_of(Permission::quotation), FixedControl::text_edit);
    EXPECT_EQ(fixed_control_of(Permission::poppassd), FixedControl::on_off_list);
}

TEST(PermissionsCounts, ReadTheEditsAsThePageDoes) {
    // A count from 1 to the limit is taken and anything else gives the fallback. Digits are read
    // up to the first other character, so "12x" is 12, but a leading space stops the reading at
    // once and " 5" becomes 10. The eleven-digit number must not wrap round into the valid range.
    const struct {
        const char* text;
        int limit;
        int fallback;
        int value;
    } cases[] = {
        {"31", 30, 10, 10},   {"30", 30, 10, 30},   {"1", 30, 10, 1},     {"0", 30, 10, 10},
        {"abc", 30, 10, 10},  {"", 30, 10, 10},     {"12x", 30, 10, 12},  {" 5", 30, 10, 10},
        {"200", 200, 80, 200}, {"201", 200, 80, 80}, {"99999999999", 200, 80, 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_count_text(c.text, c.limit, c.fallback), c.value) << c.text;
    }
}

class PermissionsPageTest : public AdminHome {};

TEST_F(PermissionsPageTest, OpensFromTheSettings) {
    config_.settings.fixed_upload_no = 7;
    config_.settings.fixed_quotation = "| ";
    PermissionsPage page(config_);
    PermissionsPageFields f = page.open();
    EXPECT_TRUE(f.may_change[static_cast<int>(Permission::name)]);
    EXPECT_FALSE(f.may_change[static_cast<int>(Permission::pop3_user)]);
    EXPECT_FALSE(f.may_change[static_cast<int>(Permission::delete_link)]);
    // The fixed value is shown as stored and independently of may_change, which is false for the
    // same row.
    EXPECT_TRUE(f.fixed_on[static_cast<int>(Permission::delete_link)]);
    EXPECT_FALSE(f.fixed_on[static_cast<int>(Permission::save_text)]);
    // The list item counts from zero while the setting counts from one, so 7 is item 6.
    EXPECT_EQ(f.upload_item, 6);
    EXPECT_EQ(f.row_count, "10");
    EXPECT_EQ(f.column_count, "80");
    EXPECT_EQ(f.quotation, "| ");
}

TEST_F(PermissionsPageTest, ConfirmStoresEveryRowAndSavesIt) {
    PermissionsPage page(config_);
    PermissionsPageFields f = page.open();
    // Every flag is inverted, so a row that confirm() forgot would keep its old value and fail the
    // comparison below.
    for (int i = 0; i < kPermissionCount; ++i) {
        f.may_change[i] = !f.may_change[i];
        f.fixed_on[i] = !f.fixed_on[i];
    }
    f.upload_item = 9;
    // One above the limit of 30. This is no error: the fallback of 10 is stored and no message
    // appears, while 200 columns are just within their limit.
    f.row_count = "31";
    f.column_count = "200";
    f.quotation = "> ";
    ConfirmResult result = page.confirm(f);
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(result.saved);

    auto loaded = reload();
    const ServerSettings& s = loaded->settings;
    for (int i = 0; i < kPermissionCount; ++i) {
        auto permission = static_cast<Permission>(i);
        EXPECT_EQ(s.*may_change_field(permission), f.may_change[i]) << i;
        // Rows without an on/off value give a null member pointer, which must not be applied to
        // the settings.
        if (fixed_flag_field(permission) != nullptr) {
            EXPECT_EQ(s.*fixed_flag_field(permission), f.fixed_on[i]) << i;
        }
    }
    EXPECT_EQ(s.fixed_upload_no, 10);
    EXPECT_EQ(s.fixed_row_count, 10);
    EXPECT_EQ(s.fixed_column_count, 200);
    EXPECT_EQ(s.fixed_quotation, "> ");
}

TEST_F(PermissionsPageTest, RefusesQuotationsNoEditWouldHold) {
    PermissionsPage page(config_);
    PermissionsPageFields f = page.open();
    f.may_change[static_cast<int>(Permission::name)] = false;
    f.quotation = "1234567";
    ConfirmResult refused = page.confirm(f);
    ASSERT_TRUE(refused.message);
    EXPECT_STREQ(refused.message.text, "引用符が長すぎます。");
    // The name row was switched off in the same fields, so its old value shows that the refused
    // page stored nothing at all.
    EXPECT_TRUE(config_.settings.may_change_name);

    // Six bytes fit the edit, but not the header's room when it is full.
    config_.settings.smtp_server = std::string(79, 's');
    config_.settings.pop3_server = std::string(79, 'p');
    config_.settings.top_page = std::string(79, 't');
    config_.settings.log_folder = std::string(255, 'l');
    config_.settings.background_image = std::string(100, 'b');
    // The other texts take 237 + 255 + 100 = 592 of 597 bytes, which leaves five. Six characters
    // are refused with the message about the total, and five fit exactly.
    f.quotation = "123456";
    refused = page.confirm(f);
    ASSERT_TRUE(refused.message);
    EXPECT_STREQ(refused.message.text, "パスの指定が長すぎます。");
    f.quotation = "12345";
    EXPECT_FALSE(page.confirm(f).message);
    // The change of the name row, held back by both refusals, is stored with the first accepted
    // confirm.
    EXPECT_FALSE(config_.settings.may_change_name);
}

}  // namespace
}  // namespace qavo

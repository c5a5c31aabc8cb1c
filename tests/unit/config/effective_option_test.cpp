/*
 * Checks which value of an option applies: the user's own while the administrator allows changing
 * it, otherwise the one fixed in the server settings. A table pairs each option with its
 * permission flag and both values, and the loop turns that flag on and off. A last test covers the
 * values a newly added user starts with.
 */
#include <gtest/gtest.h>

#include "config/effective_option.h"

namespace qavo {
namespace {

TEST(EffectiveOption, UsersOwnValueWhereAllowedElseTheFixedOne) {
    struct Case {
        UserOption option;
        bool ServerSettings::*may;
        int user_value;   // what the user chose
        int fixed;        // what the administrator fixed
    };
    ServerSettings s;
    UserRecord u;
    u.column_count = 120;
    u.row_count = 25;
    u.upload_no = 4;
    u.header_flag = 0;
    u.delete_flag = 1;
    u.jump_flag = 1;
    u.cc_flag = 0;
    u.bcc_flag = 0;
    u.folding = 0;
    u.save_text = 1;
    u.delete_link = 0;
    u.apop_flag = 1;
    // The fixed values are the defaults of ServerSettings, which the test does not change. A row
    // shows which source was used only where the two numbers differ, as 120 and 80 do.
    const Case cases[] = {
        {UserOption::column_count, &ServerSettings::may_change_column_count, 120, 80},
        {UserOption::row_count, &ServerSettings::may_change_row_count, 25, 10},
        {UserOption::upload_no, &ServerSettings::may_change_upload_no, 4, 1},
        {UserOption::header_flag, &ServerSettings::may_change_header_flag, 0, 1},
        {UserOption::delete_flag, &ServerSettings::may_change_delete_flag, 1, 1},
        {UserOption::jump_flag, &ServerSettings::may_change_jump_flag, 1, 1},
        {UserOption::cc_flag, &ServerSettings::may_change_cc_flag, 0, 1},
        {UserOption::bcc_flag, &ServerSettings::may_change_bcc_flag, 0, 1},
        {UserOption::folding, &ServerSettings::may_change_folding, 0, 1},
        {UserOption::save_text, &ServerSettings::may_change_save_text, 1, 0},
        {UserOption::delete_link, &ServerSettings::may_change_delete_link, 0, 1},
        {UserOption::apop_flag, &ServerSettings::may_change_apop_flag, 1, 0},
    };
    for (const Case& c : cases) {
        // c.may binds before the .* operator, so this sets the member of s that the row points to.
        s.*c.may = true;
        EXPECT_TRUE(may_change(s, c.option));
        EXPECT_EQ(effective_option(s, u, c.option), c.user_value) << static_cast<int>(c.option);
        s.*c.may = false;
        EXPECT_FALSE(may_change(s, c.option));
        EXPECT_EQ(effective_option(s, u, c.option), c.fixed) << static_cast<int>(c.option);
    }
}

TEST(EffectiveOption, Quotation) {
    ServerSettings s;
    UserRecord u;
    u.quotation = "> ";
    s.fixed_quotation = "| ";
    EXPECT_EQ(effective_quotation(s, u), "> ");
    s.may_change_quotation = false;
    EXPECT_EQ(effective_quotation(s, u), "| ");
}

// The starting values are not simply the server's fixed ones: delete_flag and folding start at 0,
// while the table above has 1 as the fixed value of both.
TEST(NewUser, OptionsOfAUserAddedByTheAdministrator) {
    UserRecord u;
    u.cc_flag = 1;
    set_new_user_options(u);
    EXPECT_EQ(u.delete_flag, 0);
    EXPECT_EQ(u.row_count, 10);
    EXPECT_EQ(u.column_count, 80);
    EXPECT_EQ(u.header_flag, 1);
    EXPECT_EQ(u.option_reserved_7, 1);
    EXPECT_EQ(u.option_reserved_8, 0);
    EXPECT_EQ(u.jump_flag, 0);
    EXPECT_EQ(u.upload_no, 1);
    EXPECT_EQ(u.folding, 0);
    EXPECT_EQ(u.cc_flag, 1);  // from the editor, left alone
}

}  // namespace
}  // namespace qavo

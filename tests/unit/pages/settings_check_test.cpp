#include "pages/settings_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "text/message_catalogue.h"
#include "config/user_accounts.h"

namespace qavo {
namespace {

std::string line(int text, Language language = Language::japanese) {
    return std::string(catalogue_text(text, language)) + "<br>";
}

std::string line_with(int text, int number, Language language = Language::japanese) {
    char message[256];
    std::snprintf(message, sizeof message, catalogue_text(text, language), number);
    return std::string(message) + "<br>";
}

const std::string kRefused = std::string(kRefusedPop3UserMessage) + "<br>";

class SettingsCheckTest : public ::testing::Test {
protected:
    SettingsCheckTest() {
        taro = &add("taro", "pw");
        add("jiro", "pw2");
    }

    UserRecord& add(const char* pop3_user, const char* password) {
        auto user = std::make_unique<UserRecord>();
        user->pop3_user = pop3_user;
        user->password = password;
        UserRecord& added = *user;
        append_user(users, std::move(user));
        return added;
    }

    // A change of taro's account that passes every test.
    static SettingsEntry valid() {
        SettingsEntry entry;
        entry.pop3_user = "taro";
        entry.name = "Taro";
        entry.mail_address = "taro@example.jp";
        entry.row_count = "10";
        entry.column_count = "80";
        return entry;
    }

    std::string check(SettingsEntry& entry, SettingsMode mode = SettingsMode::change,
                      Language language = Language::japanese) {
        SettingsCheckContext context;
        context.mode = mode;
        context.settings = &settings;
        context.users = &users;
        context.self = mode == SettingsMode::change ? self : nullptr;
        context.language = language;
        return check_settings(entry, context);
    }

    ServerSettings settings;
    UserList users;
    UserRecord* taro = nullptr;
    UserRecord* self = nullptr;
};

TEST_F(SettingsCheckTest, RowsAndColumns) {
    struct Case {
        const char* rows;
        const char* columns;
        bool may_change;
        std::string errors;
        const char* rows_after;
        const char* columns_after;
    };
    const Case cases[] = {
        {"1", "10", true, "", "1", "10"},
        {"30", "200", true, "", "30", "200"},
        {"0", "80", true, line_with(73, 30), "10", "80"},
        {"31", "80", true, line_with(73, 30), "10", "80"},
        {"x", "80", true, line_with(73, 30), "10", "80"},
        {"10", "9", true, line_with(74, 200), "10", "80"},
        {"10", "201", true, line_with(74, 200), "10", "80"},
        {"0", "201", true, line_with(73, 30) + line_with(74, 200), "10", "80"},
        // Where users may not change them, whatever came becomes 10 and 80.
        {"0", "5", false, "", "10", "80"},
        {"20", "100", false, "", "10", "80"},
    };
    self = taro;
    for (const Case& c : cases) {
        settings.may_change_row_count = settings.may_change_column_count = c.may_change;
        SettingsEntry entry = valid();
        entry.row_count = c.rows;
        entry.column_count = c.columns;
        EXPECT_EQ(check(entry), c.errors) << c.rows << " " << c.columns;
        EXPECT_EQ(entry.row_count.view(), c.rows_after) << c.rows;
        EXPECT_EQ(entry.column_count.view(), c.columns_after) << c.columns;
    }
}

TEST_F(SettingsCheckTest, PasswordsOfAChange) {
    struct Case {
        const char* old_password;
        const char* new_password;
        const char* again;
        std::string errors;
    };
    const Case cases[] = {
        {"", "", "", ""},                      // the password stays
        {"pw", "new", "new", ""},
        {"pw", "", "", line(66)},              // only the old one
        {"", "new", "new", line(64)},          // the new one twice, without the old
        {"pw", "new", "other", line(65)},
        {"wrong", "new", "new", line(64)},
        {"wrong", "", "", line(64) + line(66)},
        {"", "new", "other", line(64) + line(65)},
        {"", "", "new", line(65)},
    };
    self = taro;
    for (const Case& c : cases) {
        SettingsEntry entry = valid();
        entry.old_password = c.old_password;
        entry.new_password = c.new_password;
        entry.new_password_again = c.again;
        EXPECT_EQ(check(entry), c.errors) << c.old_password << "/" << c.new_password << "/" << c.again;
    }
}

TEST_F(SettingsCheckTest, PasswordsWhenNoOldOneIsAsked) {
    struct Case {
        const char* new_password;
        const char* again;
        std::string errors;
    };
    const Case cases[] = {
        {"new", "new", ""},
        {"new", "other", line(67)},
        {"", "", line(68)},
        {"", "x", line(67)},
    };
    // A registration, and a change of an account that has no POP3 user
    // name yet: the old password is not asked (and not looked at).
    UserRecord& nameless = add("", "pw");
    for (SettingsMode mode : {SettingsMode::registration, SettingsMode::change}) {
        self = &nameless;
        for (const Case& c : cases) {
            SettingsEntry entry = valid();
            entry.pop3_user = "saburo";
            entry.old_password = "anything";
            entry.new_password = c.new_password;
            entry.new_password_again = c.again;
            EXPECT_EQ(check(entry, mode), c.errors) << c.new_password << "/" << c.again;
        }
    }
}

TEST_F(SettingsCheckTest, Pop3UserNames) {
    struct Case {
        SettingsMode mode;
        const char* pop3_user;
        std::string errors;
    };
    const Case cases[] = {
        {SettingsMode::change, "taro", ""},        // the account's own name
        {SettingsMode::change, "hanako", ""},      // a new name (the list cache goes at the save)
        {SettingsMode::change, "jiro", line(63)},
        {SettingsMode::registration, "taro", line(63)},
        {SettingsMode::registration, "hanako", ""},
        {SettingsMode::change, "", line(62)},
        {SettingsMode::change, "a/b", kRefused},
        {SettingsMode::change, "a\\b", kRefused},
        {SettingsMode::change, "a:b", kRefused},
        {SettingsMode::change, ".", kRefused},
        {SettingsMode::change, "..", kRefused},
        {SettingsMode::registration, "..", kRefused},
        {SettingsMode::change, ".hidden", ""},
        {SettingsMode::change, "...", ""},
    };
    for (const Case& c : cases) {
        self = taro;
        SettingsEntry entry = valid();
        entry.pop3_user = c.pop3_user;
        if (c.mode == SettingsMode::registration) {
            entry.new_password = entry.new_password_again = "pw";
        }
        EXPECT_EQ(check(entry, c.mode), c.errors) << c.pop3_user;
    }
}

TEST_F(SettingsCheckTest, NameMailAddressAndSignature) {
    struct Case {
        const char* name;
        const char* mail_address;
        std::string signature;
        bool signatures_allowed;
        std::string errors;
    };
    const Case cases[] = {
        {"", "taro@example.jp", "", true, line(69)},
        {"Taro", "", "", true, line(70)},
        {"Taro", "taro@example", "", true, line(120)},
        {"Taro", "taro@exa mple.jp", "", true, line(120)},
        {"Taro", "taro", "", true, ""},  // a local name passes
        {"Taro", "taro@example.jp", std::string(499, 's'), true, ""},
        {"Taro", "taro@example.jp", std::string(500, 's'), true, line(75)},
        // The line end the form adds behind the last line does not count.
        {"Taro", "taro@example.jp", std::string(499, 's') + "\r\n", true, ""},
        {"Taro", "taro@example.jp", std::string(498, 's') + "\r\nx", true, line(75)},
        {"Taro", "taro@example.jp", std::string(800, 's'), false, ""},
    };
    self = taro;
    for (const Case& c : cases) {
        settings.may_change_signature = c.signatures_allowed;
        SettingsEntry entry = valid();
        entry.name = c.name;
        entry.mail_address = c.mail_address;
        entry.signature = c.signature;
        EXPECT_EQ(check(entry), c.errors) << c.name << " " << c.mail_address << " " << c.signature.size();
    }
}

TEST_F(SettingsCheckTest, EveryFailureInItsOrder) {
    SettingsEntry entry;
    entry.row_count = "99";
    entry.column_count = "1";
    entry.signature = std::string(600, 's');
    EXPECT_EQ(check(entry, SettingsMode::registration),
              line(62) + line(68) + line(69) + line(70) + line_with(73, 30) + line_with(74, 200) + line(75));

    self = taro;
    entry = valid();
    entry.pop3_user = "jiro";
    entry.old_password = "wrong";
    entry.new_password = "a";
    entry.new_password_again = "b";
    entry.name = "";
    entry.mail_address = "x@y";
    EXPECT_EQ(check(entry), line(63) + line(64) + line(65) + line(69) + line(120));
}

TEST_F(SettingsCheckTest, EnglishMessages) {
    SettingsEntry entry;
    entry.pop3_user = "../x";
    entry.row_count = "0";
    entry.column_count = "80";
    EXPECT_EQ(check(entry, SettingsMode::registration, Language::english),
              std::string(kRefusedPop3UserMessageEnglish) + "<br>" + line(68, Language::english) +
                  line(69, Language::english) + line(70, Language::english) + line_with(73, 30, Language::english));
}

TEST(PoppassdWanted, FollowsThePermissionAndTheBox) {
    struct Case {
        bool may_change_password;
        bool may_choose;
        bool fixed_on;
        bool box;
        const char* old_password;
        SettingsMode mode;
        bool wanted;
    };
    const Case cases[] = {
        {true, false, true, false, "old", SettingsMode::change, true},
        {true, false, false, true, "old", SettingsMode::change, false},  // the box counts only where users choose
        {true, true, false, true, "old", SettingsMode::change, true},
        {true, true, true, false, "old", SettingsMode::change, false},
        {true, false, true, false, "", SettingsMode::change, false},     // no password change
        {false, false, true, false, "old", SettingsMode::change, false}, // the password is not stored either
        {true, false, true, false, "old", SettingsMode::registration, false},
    };
    for (const Case& c : cases) {
        ServerSettings settings;
        settings.may_change_password = c.may_change_password;
        settings.may_change_poppassd = c.may_choose;
        settings.fixed_poppassd = c.fixed_on;
        SettingsEntry entry;
        entry.old_password = c.old_password;
        entry.new_password = entry.new_password_again = "new";
        entry.poppassd = c.box;
        EXPECT_EQ(poppassd_wanted(entry, c.mode, settings), c.wanted)
            << c.may_change_password << c.may_choose << c.fixed_on << c.box << c.old_password;
    }
}

}  // namespace
}  // namespace qavo

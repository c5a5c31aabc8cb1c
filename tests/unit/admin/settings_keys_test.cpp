/*
 * Checks the text form of the server settings in both directions. settings_lines prints a record
 * as "key = value" lines, while parse_setting_assignments reads "key=value" words that
 * apply_setting_assignments puts into a SettingsSheet, whose confirm() stores them page by page.
 * The fixture's set() runs that whole second path, and the tests then look at the results, at
 * config_ or at what reload() reads back. config_ lives as long as the test, so successive set()
 * calls build on each other and their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/settings_keys.h"
#include "admin/settings_sheet.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

// Compares whole lines, so "smtp_port = 2525" would not pass for "smtp_port = 25".
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SettingsKeys, ShowOneLinePerFieldInTheRecordsOrder) {
    ServerSettings settings;
    settings.smtp_server = "smtp.example.jp";
    settings.top_page = "入口.html";
    settings.custom_colors[0] = 0x0000FF;  // red, as the chooser keeps it (0xBBGGRR)
    settings.admin_password = "secret";
    std::vector<std::string> lines = settings_lines(settings);
    // Ties the printed lines to the key list: a field that gets a line but no key, or a key but no
    // line, breaks the equality.
    ASSERT_EQ(lines.size(), setting_key_names().size());
    EXPECT_EQ(lines.front(), "http_port = 80");
    EXPECT_EQ(lines.back(), "max_users = 10");
    // These lines are looked up by content alone. Position is pinned only for the first and last
    // line above, so a field may move between them without failing here.
    const char* expected[] = {
        "smtp_server = smtp.example.jp",
        "smtp_port = 25",
        "pop3_server = ",
        reinterpret_cast<const char*>(u8"top_page = 入口.html"),
        "top_page_language = 1",
        "admin_password = (set)",
        "browser_registration = on",
        "browser_auth = off",
        "sent_log_kbytes = 128",
        "link_color = #0000FF",
        "visited_color = #400080",
        "background_color = #FFFFFF",
        "link_color_set = off",
        "background_mode = 0",
        "custom_colors = #FF0000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,"
        "#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000",
        "may_change_pop3_user = off",
        "fixed_quotation = ",
        "fixed_column_count = 80",
        "fixed_row_count = 10",
        "fixed_upload_no = 1",
        "may_change_delete_link = off",
        "fixed_delete_link = on",
        "fixed_save_text = off",
        "may_change_poppassd = off",
        "fixed_poppassd = off",
    };
    for (const char* line : expected) {
        EXPECT_TRUE(has_line(lines, line)) << line;
    }
    // The password itself is never shown.
    for (const std::string& line : lines) {
        // Searching every line, not just the admin_password one, also catches the value turning up
        // under another key.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    // Every key is a field name, once.
    std::vector<std::string> names = setting_key_names();
    // adjacent_find compares neighbours only, so the names must be sorted first to bring equal
    // ones together.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(SettingsKeys, RefuseWhatNoControlCanHold) {
    // Ranges are probed just outside their ends: top_page_language at 0 and 4, fixed_upload_no at
    // 0 and 11. custom_colors is tried with 1 and with 17 colours, since it takes exactly 16.
    // admin_password and max_users are refused although settings_lines prints them: they can be
    // shown but not assigned.
    const char* refused[] = {
        "no_such_key=1",       "smtp_server",           "browser_auth=yes",
        "browser_auth=",       "link_color=#12345",     "link_color=123456",
        "link_color=#12345G",  "top_page_language=0",   "top_page_language=4",
        "background_mode=3",   "fixed_upload_no=11",    "fixed_upload_no=0",
        "admin_password=x",    "max_users=20",          "custom_colors=#000000",
        "custom_colors=#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,"
        "#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000",
        "smtp_server=\xff\xfe",  // not UTF-8
        "pop3_security=starttls", "pop3_security=TLS",   "smtp_security=stls",
        "smtp_security=",      "smtp_auth=yes",
    };
    for (const char* word : refused) {
        std::vector<SettingAssignment> assignments;
        EXPECT_FALSE(parse_setting_assignments({word}, assignments)) << word;
        // A refused word must leave nothing in the output, so a caller cannot apply part of a
        // rejected input.
        EXPECT_TRUE(assignments.empty()) << word;
    }
    std::vector<SettingAssignment> assignments;
    // The accepted edges: lower-case hex digits, the upper limit 10, an empty value that clears a
    // text field, and a value that itself contains "=".
    EXPECT_TRUE(parse_setting_assignments(
        {"browser_auth=on", "link_color=#a0b0c0", "fixed_upload_no=10", "smtp_server=", "top_page=a=b"},
        assignments));
    EXPECT_EQ(assignments.size(), 5u);
}

class SettingsKeysSheet : public AdminHome {
protected:
    // Takes words through parsing, the sheet and confirm(), and returns one result for each page
    // that the keys touched. Every call builds a new sheet on the shared config_, so it starts
    // from what earlier calls stored. Parsing is checked with EXPECT because gtest's ASSERT macros
    // need a function returning void.
    std::vector<ConfirmResult> set(const std::vector<std::string>& words) {
        std::vector<SettingAssignment> assignments;
        EXPECT_TRUE(parse_setting_assignments(words, assignments));
        NoListener ports;
        SettingsSheet sheet(config_, ports);
        apply_setting_assignments(assignments, sheet);
        return sheet.confirm();
    }
};

TEST_F(SettingsKeysSheet, EachValueReachesItsPage) {
    std::vector<ConfirmResult> results =
        set({"http_port=8080", "smtp_port=smtp", "pop3_server=pop.example.jp", "top_page_language=3",
             "remote_control=on", "sent_log_kbytes=0", "text_color_set=on", "custom_colors="
             "#010203,#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,"
             "#000000,#000000,#000000,#000000,#FFFFFF",
             "may_change_name=off", "fixed_cc_flag=off", "fixed_upload_no=4", "fixed_row_count=31",
             "fixed_column_count=120", "fixed_quotation=>>"});
    // The keys belong to three pages: the server, the appearance, and the options for new users.
    // Many keys of one page still give one result.
    ASSERT_EQ(results.size(), 3u);
    for (const ConfirmResult& r : results) EXPECT_FALSE(r.message);
    auto loaded = reload();
    const ServerSettings& s = loaded->settings;
    EXPECT_EQ(s.http_port, 8080);
    // A port may be given as a service name; "smtp" resolves to 25.
    EXPECT_EQ(s.smtp_port, 25);
    EXPECT_EQ(s.pop3_server, "pop.example.jp");
    EXPECT_EQ(s.top_page_language, 3);
    EXPECT_TRUE(s.remote_control);
    EXPECT_EQ(s.sent_log_kbytes, 0);
    EXPECT_TRUE(s.text_color_set);
    // The custom colours keep blue in the high byte, so #010203 becomes 0x030201. The other
    // colours keep the order of the text: link_color=#112233 is stored as 0x112233.
    EXPECT_EQ(s.custom_colors[0], 0x030201u);
    EXPECT_EQ(s.custom_colors[15], 0xFFFFFFu);
    EXPECT_FALSE(s.may_change_name);
    EXPECT_FALSE(s.fixed_cc_flag);
    EXPECT_EQ(s.fixed_upload_no, 4);
    // The 31 given above does not reach the record. The page reports no message and the count is
    // 10, the same as in a fresh record, while the 120 columns are kept.
    EXPECT_EQ(s.fixed_row_count, 10);
    EXPECT_EQ(s.fixed_column_count, 120);
    EXPECT_EQ(s.fixed_quotation, ">>");
}

TEST_F(SettingsKeysSheet, OnlyThePagesOfTheKeysGivenConfirm) {
    EXPECT_EQ(set({"link_color=#010101"}).size(), 1u);
    // smtp_server and fixed_folding are on different pages, hence two results. The untouched
    // appearance page is not confirmed.
    EXPECT_EQ(set({"smtp_server=a", "fixed_folding=off"}).size(), 2u);
}

TEST_F(SettingsKeysSheet, APickedColourChecksItsBoxUnlessTheBoxIsGiven) {
    set({"link_color=#112233", "background_image=back.gif"});
    // No link_color_set was given: assigning the colour ticked its box. In the same way
    // background_image alone selected background mode 2.
    EXPECT_TRUE(config_.settings.link_color_set);
    EXPECT_EQ(config_.settings.link_color, 0x112233u);
    EXPECT_EQ(config_.settings.background_mode, 2);

    // The explicit values win, in whichever order they are given.
    set({"visited_color_set=off", "visited_color=#445566", "background_mode=0", "background_color=#000000"});
    // Here the box is given before its colour and stays off, yet the colour is still stored.
    // Likewise background_mode=0 holds against the mode 1 that background_color would select.
    EXPECT_FALSE(config_.settings.visited_color_set);
    EXPECT_EQ(config_.settings.visited_color, 0x445566u);
    EXPECT_EQ(config_.settings.background_mode, 0);
    EXPECT_EQ(config_.settings.background_color, 0u);

    set({"background_color=#ABCDEF"});
    // The previous call left the mode at 0, so the 1 can only come from assigning the colour.
    EXPECT_EQ(config_.settings.background_mode, 1);
}

TEST_F(SettingsKeysSheet, AFailedPageStoresNothingOfItsOwnButTheOthersStore) {
    std::vector<ConfirmResult> results =
        set({"smtp_server=smtp.example.jp", "smtp_port=no-such-service", "link_color=#123456",
             "fixed_folding=off"});
    // The results come in page order, server, appearance, new-user options, which is what the
    // indexes below rely on.
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].message);
    EXPECT_STREQ(results[0].message.text, "SMTPポートの名称が正しくありません。");
    EXPECT_FALSE(results[1].message);
    EXPECT_FALSE(results[2].message);
    auto loaded = reload();
    // The server name was valid by itself, but it shares a page with the bad port. A page is
    // stored as a whole or not at all.
    EXPECT_TRUE(loaded->settings.smtp_server.empty());
    EXPECT_EQ(loaded->settings.link_color, 0x123456u);
    EXPECT_FALSE(loaded->settings.fixed_folding);
}

TEST_F(SettingsKeysSheet, MailServerProtectionIsSetAndShownByItsWords) {
    std::vector<ConfirmResult> results =
        set({"pop3_security=tls", "smtp_security=starttls", "smtp_auth=on", "tls_ca_file=/srv/qavo/ca.pem"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].message);
    auto loaded = reload();
    const ServerSettings& s = loaded->settings;
    EXPECT_EQ(s.pop3_security, Pop3Security::tls);
    EXPECT_EQ(s.smtp_security, SmtpSecurity::starttls);
    EXPECT_TRUE(s.smtp_auth);
    // Turning smtp_auth on leaves the plaintext permission off; it is a separate key.
    EXPECT_FALSE(s.smtp_auth_plaintext);
    EXPECT_EQ(s.tls_ca_file, "/srv/qavo/ca.pem");
    // The ports were at the defaults of the plain modes: they follow.
    EXPECT_EQ(s.pop3_port, 995);
    // The new default depends on the mode: starttls moves 25 to 587, whereas the default that goes
    // with smtp_security=tls is 465.
    EXPECT_EQ(s.smtp_port, 587);
    std::vector<std::string> lines = settings_lines(s);
    for (const char* line : {"pop3_security = tls", "smtp_security = starttls", "smtp_auth = on",
                             "smtp_auth_plaintext = off", "tls_ca_file = /srv/qavo/ca.pem", "pop3_port = 995"}) {
        EXPECT_TRUE(has_line(lines, line)) << line;
    }
}

TEST_F(SettingsKeysSheet, AChosenPortStaysWhenTheModeChanges) {
    // Both keys are on the server page, so there is one result and index 0 is the only one.
    ASSERT_FALSE(set({"pop3_port=1110", "smtp_port=2525"})[0].message);
    ASSERT_FALSE(set({"pop3_security=tls", "smtp_security=tls"})[0].message);
    auto loaded = reload();
    // 1110 is not the default of the old mode, so the change to tls treats it as the
    // administrator's choice and leaves it alone.
    EXPECT_EQ(loaded->settings.pop3_port, 1110);
    EXPECT_EQ(loaded->settings.smtp_port, 2525);
    // Back from a mode whose default the port holds: the plain default again.
    ASSERT_FALSE(set({"pop3_port=995", "smtp_port=465"})[0].message);
    // tls is still in force from the second call, so 995 and 465 now equal the defaults of the
    // current mode. Only the value is compared, not how it got there, so leaving tls moves them to
    // 110 and 25.
    ASSERT_FALSE(set({"pop3_security=none", "smtp_security=none"})[0].message);
    loaded = reload();
    EXPECT_EQ(loaded->settings.pop3_port, 110);
    EXPECT_EQ(loaded->settings.smtp_port, 25);
}

TEST_F(SettingsKeysSheet, HttpsNeedsAValidPortAndBothFiles) {
    // The rows are steps on one config_ and cannot be reordered. Refused steps leave it unchanged;
    // the sixth turns HTTPS on, which is why http_off=on fails in the first row and passes in the
    // seventh. https_port=0 is then refused because HTTP is off, until the last row turns HTTP on
    // again in the same step.
    const struct {
        std::vector<std::string> words;
        bool refused;
    } cases[] = {
        {{"http_off=on"}, true},  // without HTTPS the server would answer nobody
        {{"https_port=8443"}, true},
        {{"https_port=8443", "https_certificate=/etc/qavo/chain.pem"}, true},
        {{"https_port=65536", "https_certificate=/c.pem", "https_key=/k.pem"}, true},
        {{"https_port=84x3", "https_certificate=/c.pem", "https_key=/k.pem"}, true},
        {{"https_port=8443", "https_certificate=/c.pem", "https_key=/k.pem", "http_redirect=on"}, false},
        {{"http_off=on"}, false},
        {{"https_port=0"}, true},
        {{"https_port=0", "http_off=off"}, false},
    };
    for (const auto& c : cases) {
        std::vector<ConfirmResult> results = set(c.words);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(static_cast<bool>(results[0].message), c.refused) << c.words[0];
    }
    auto loaded = reload();
    EXPECT_EQ(loaded->settings.https_port, 0);  // the last case turned it off again
    // Turning HTTPS off resets only the port. The certificate and the redirect flag from the sixth
    // step remain, so HTTPS can be turned on again without entering the files anew.
    EXPECT_EQ(loaded->settings.https_certificate, "/c.pem");
    EXPECT_TRUE(loaded->settings.http_redirect);
}

}  // namespace
}  // namespace qavo

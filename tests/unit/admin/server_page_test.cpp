/*
 * Tests the server settings page and the port name helpers it relies on. open() turns the settings
 * into edit texts, with well-known ports shown by name, and confirm() checks these texts in a
 * fixed order, asks the listener to change its port if needed, then stores and saves. A failed
 * check or a refused port leaves the settings, the file and the listener as they were. The
 * services database and the listener are replaced by fakes, so the page tests open no port and
 * don't depend on the machine's list of services.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/port_name.h"
#include "admin/server_page.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

// A services database of two names.
int fake_services(const char* name) {
    // Neither name belongs to one of the page's own port fields, so a hit here proves that the
    // database was asked. The result -1 stands for an unknown name.
    if (std::strcmp(name, "gopher") == 0) return 70;
    if (std::strcmp(name, "submission") == 0) return 587;
    return -1;
}

TEST(PortName, ShowsWellKnownPortsByName) {
    EXPECT_EQ(port_text(kHttpPortName, 80), "http");
    EXPECT_EQ(port_text(kHttpPortName, 8080), "8080");
    EXPECT_EQ(port_text(kSmtpPortName, 25), "smtp");
    // A name is shown only in its own field: port 80 in the SMTP edit stays a number.
    EXPECT_EQ(port_text(kSmtpPortName, 80), "80");
    EXPECT_EQ(port_text(kPop3PortName, 110), "pop3");
}

TEST(PortName, ReadsNumbersOwnNamesAndServices) {
    // A text is tried as a number, as the field's own name in any case, and as a service name.
    // Numbers are read up to the first other character, so "25abc" is 25, but " 25" fails because
    // of the space. The range is 1 to 65535. "http" fails in the SMTP field because it is not that
    // field's name and the fake database doesn't have it.
    const struct {
        const PortName& field;
        const char* text;
        int port;
    } cases[] = {
        {kSmtpPortName, "smtp", 25},       {kSmtpPortName, "SMTP", 25},
        {kSmtpPortName, "SmTp", 25},       {kHttpPortName, "http", 80},
        {kPop3PortName, "POP3", 110},      {kSmtpPortName, "2525", 2525},
        {kSmtpPortName, "25abc", 25},      {kSmtpPortName, "submission", 587},
        {kHttpPortName, "gopher", 70},     {kSmtpPortName, "http", -1},
        {kSmtpPortName, "no-such", -1},    {kSmtpPortName, "", -1},
        {kSmtpPortName, " 25", -1},        {kHttpPortName, "0", -1},
        {kHttpPortName, "65535", 65535},   {kHttpPortName, "65536", -1},
        {kHttpPortName, "99999999999", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_port_text(c.field, c.text, fake_services), c.port) << c.text;
    }
}

TEST(PortName, LooksUpThePlatformServicesDatabase) {
    int smtp = lookup_service_port("smtp");
    // A machine without a services database is not an error of the code under test, so the test is
    // skipped there.
    if (smtp < 0) GTEST_SKIP() << "no services database on this machine";
    EXPECT_EQ(smtp, 25);
    // Without a third argument the platform's database is used. The HTTP field therefore accepts
    // "smtp", which is not its own name, and gets 25.
    EXPECT_EQ(parse_port_text(kHttpPortName, "smtp"), 25);
    EXPECT_EQ(lookup_service_port("no-such-service-name"), -1);
}

TEST(BrowserAddress, AddsThePortUnlessItIs80) {
    EXPECT_EQ(browser_address_text("mailgw", 80), "http://mailgw");
    EXPECT_EQ(browser_address_text("192.168.0.5", 8080), "http://192.168.0.5:8080");
    BrowserAddresses local = local_browser_addresses(8080);
    // The machine's name differs from run to run, so only the beginning and the port are checked.
    // Finding the text at position 0 with rfind makes this a prefix test.
    EXPECT_EQ(local.by_name.rfind("http://", 0), 0u);
    EXPECT_NE(local.by_name.find(":8080"), std::string::npos);
}

// Records the switches asked for; refuses the ports in `busy`.
class FakeListener : public ListenPortSwitch {
public:
    // Tests set this to false to play a server that could not open its port.
    bool open = true;
    std::vector<int> busy;
    std::vector<int> switched;
    bool listening() const override { return open; }
    // A busy port returns before it is recorded, so switched holds only the switches that
    // succeeded.
    bool switch_listen_port(std::uint16_t port) override {
        for (int b : busy) {
            if (b == port) return false;
        }
        switched.push_back(port);
        return true;
    }
};

// Each helper builds its own page, while config_ and listener_ last for the whole test. The page
// that confirms is thus never the one that opened, and has only the fields and the settings to
// work from.
class ServerPageTest : public AdminHome {
protected:
    ServerPageFields fields() {
        ServerPage page(config_, listener_, fake_services);
        return page.open();
    }
    ConfirmResult confirm(const ServerPageFields& f) {
        ServerPage page(config_, listener_, fake_services);
        return page.confirm(f);
    }
    FakeListener listener_;
};

TEST_F(ServerPageTest, OpensWithPortNamesAndTheFieldsOfTheSettings) {
    config_.settings.smtp_port = 587;
    config_.settings.top_page_language = 3;
    config_.settings.sent_log_kbytes = 64;
    ServerPageFields f = fields();
    EXPECT_EQ(f.http_port, "http");
    EXPECT_EQ(f.smtp_port, "587");
    EXPECT_EQ(f.pop3_port, "pop3");
    EXPECT_EQ(f.top_page, "index.html");
    // Languages are stored from one and listed from zero, so 3 is item 2.
    EXPECT_EQ(f.language_item, 2);
    EXPECT_TRUE(f.browser_registration);
    EXPECT_FALSE(f.browser_auth);
    EXPECT_EQ(f.sent_log_kbytes, "64");
    EXPECT_EQ(f.log_folder, dir_ + "/user");  // shown with the system's own separator
}

TEST_F(ServerPageTest, AnUntouchedLogFolderKeepsItsStoredText) {
    config_.settings.log_folder = "/srv/qavo\\logs\\\x95\\";  // a trail byte 0x5C stays
    // The separators are shown as slashes. The last backslash is the second byte of a double-byte
    // character begun by 0x95, and changing it would destroy that character.
    ServerPageFields f = fields();
    EXPECT_EQ(f.log_folder, "/srv/qavo/logs/\x95\\");
    // The field comes back exactly as it was shown, so the stored text is kept. Writing the shown
    // text instead would replace the backslashes in the settings without any edit by the
    // administrator.
    EXPECT_FALSE(confirm(f).message);
    EXPECT_EQ(reload()->settings.log_folder, "/srv/qavo\\logs\\\x95\\");

    // Once the text differs from what was shown, it is stored as typed.
    f.log_folder = "/srv/qavo/other";
    EXPECT_FALSE(confirm(f).message);
    EXPECT_EQ(reload()->settings.log_folder, "/srv/qavo/other");
}

TEST_F(ServerPageTest, FocusIsOnTheHttpPortWhenTheServerCouldNotListen) {
    ServerPage page(config_, listener_, fake_services);
    EXPECT_EQ(page.initial_focus(), ServerPageFocus::smtp_server);  // no server name yet
    config_.settings.smtp_server = "smtp.example.jp";
    EXPECT_EQ(page.initial_focus(), ServerPageFocus::smtp_server);
    // The same page object gives a new answer, so the focus is worked out at each call and not
    // fixed when the page is made.
    listener_.open = false;
    EXPECT_EQ(page.initial_focus(), ServerPageFocus::http_port);
}

TEST_F(ServerPageTest, StoresEveryFieldOfThePageAndSavesTheHeader) {
    ServerPageFields f = fields();
    f.smtp_server = "smtp.example.jp";
    f.pop3_server = "pop.example.jp";
    f.top_page = "mail.html";
    f.http_port = "8080";
    // Typed in capitals, the name is still read as port 25, and it is the number that gets stored.
    f.smtp_port = "SMTP";
    f.pop3_port = "1110";
    f.language_item = 1;
    f.browser_registration = false;
    f.browser_auth = true;
    f.login_by_name = true;
    f.close_browser = true;
    f.remote_control = true;
    f.add_date_field = true;
    f.add_message_id_field = true;
    f.sent_log_kbytes = "0";
    f.log_folder = "/var/lib/qavo/logs";
    ConfirmResult result = confirm(f);
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.saved);
    // The port differs from the stored 80, so the listener is asked exactly once, and only for the
    // HTTP port.
    EXPECT_EQ(listener_.switched, std::vector<int>{8080});

    auto loaded = reload();
    const ServerSettings& s = loaded->settings;
    EXPECT_EQ(s.smtp_server, "smtp.example.jp");
    EXPECT_EQ(s.pop3_server, "pop.example.jp");
    EXPECT_EQ(s.top_page, "mail.html");
    EXPECT_EQ(s.http_port, 8080);
    EXPECT_EQ(s.smtp_port, 25);
    EXPECT_EQ(s.pop3_port, 1110);
    // Item 1 of the list is language 2.
    EXPECT_EQ(s.top_page_language, 2);
    EXPECT_FALSE(s.browser_registration);
    EXPECT_TRUE(s.browser_auth);
    EXPECT_TRUE(s.login_by_name);
    EXPECT_TRUE(s.close_browser);
    EXPECT_TRUE(s.remote_control);
    EXPECT_TRUE(s.add_date_field);
    EXPECT_TRUE(s.add_message_id_field);
    EXPECT_EQ(s.sent_log_kbytes, 0);
    EXPECT_EQ(s.log_folder, "/var/lib/qavo/logs");
}

TEST_F(ServerPageTest, NoLanguageSelectedStoresJapanese) {
    config_.settings.top_page_language = 2;
    ServerPageFields f = fields();
    // This is a list without a selection. Counting on from it would give language 0, so 1 is
    // stored, and not the 2 that was set before.
    f.language_item = -1;
    EXPECT_FALSE(confirm(f).message);
    EXPECT_EQ(config_.settings.top_page_language, 1);
}

// Each row breaks the fields in one way; the checks run in the page's
// order, so a row that also breaks a later field shows the earlier message.
TEST_F(ServerPageTest, ChecksInOrderAndAFailedCheckStoresNothing) {
    // Handed to each row as an argument, because the lambdas are held as plain function pointers
    // and so cannot capture it.
    const std::string long_text(80, 'a');
    const struct {
        const char* what;
        void (*breaks)(ServerPageFields&, const std::string&);
        const char* message;
    } cases[] = {
        {"smtp server over 79 bytes",
         [](ServerPageFields& f, const std::string& l) { f.smtp_server = l; f.http_port = "nope"; },
         "パスの指定が長すぎます。"},
        {"log folder over 255 bytes",
         [](ServerPageFields& f, const std::string&) { f.log_folder = std::string(256, 'f'); },
         "パスの指定が長すぎます。"},
        {"unknown http port",
         [](ServerPageFields& f, const std::string&) { f.http_port = "nope"; f.smtp_port = "nope"; },
         "HTTPポートの名称が正しくありません。"},
        {"unknown smtp port",
         [](ServerPageFields& f, const std::string&) { f.smtp_port = "nope"; f.pop3_port = "nope"; },
         "SMTPポートの名称が正しくありません。"},
        {"smtp port given as another field's name",
         [](ServerPageFields& f, const std::string&) { f.smtp_port = "pop3"; },
         "SMTPポートの名称が正しくありません。"},
        {"unknown pop3 port",
         [](ServerPageFields& f, const std::string&) { f.pop3_port = "nope"; f.sent_log_kbytes = "70000"; },
         "POP3ポートの名称が正しくありません。"},
        {"log size 70000",
         [](ServerPageFields& f, const std::string&) { f.sent_log_kbytes = "70000"; f.http_port = "81"; },
         "送信ログサイズの上限値が大きすぎます。"},
        {"log size 30001",
         [](ServerPageFields& f, const std::string&) { f.sent_log_kbytes = "30001"; },
         "送信ログサイズの上限値が大きすぎます。"},
        {"negative log size",
         [](ServerPageFields& f, const std::string&) { f.sent_log_kbytes = "-1"; },
         "送信ログサイズの上限値が大きすぎます。"},
        {"http port in use",
         [](ServerPageFields& f, const std::string&) { f.http_port = "8081"; },
         "TCP/IP ポート番号が使用されています。\nポート番号を変更してください。"},
    };
    listener_.busy = {8081};
    // The bytes of the file are compared after all rows, which also shows a save that wrote the
    // header again with only a small difference.
    std::string before = file_bytes();
    for (const auto& c : cases) {
        ServerPageFields f = fields();
        // Two valid changes go along with each broken field. If confirm() stored fields while
        // still checking others, one of them would show up in the settings below.
        f.pop3_server = "changed.example.jp";
        f.remote_control = true;
        c.breaks(f, long_text);
        ConfirmResult result = confirm(f);
        ASSERT_TRUE(result.message) << c.what;
        EXPECT_STREQ(result.message.text, c.message) << c.what;
        EXPECT_TRUE(result.failed());
        EXPECT_STREQ(result.message.caption_text(), "Qavo Error");
        EXPECT_FALSE(result.stored) << c.what;
        EXPECT_TRUE(config_.settings.pop3_server.empty()) << c.what;
        EXPECT_FALSE(config_.settings.remote_control) << c.what;
        // Rows that ask for another port, 81 or 8081, must leave 80 in the settings as well.
        EXPECT_EQ(config_.settings.http_port, 80) << c.what;
    }
    EXPECT_EQ(file_bytes(), before);
    // The row with 70000 also asks for port 81, which is free. An empty list proves that the
    // listener is not touched until the log size has passed its check.
    EXPECT_TRUE(listener_.switched.empty());
}

TEST_F(ServerPageTest, LogSizeAcceptsItsLimitsAndReadsNonNumbersAsZero) {
    // Both ends of the range are accepted, while 30001 is refused in the test above. Digits are
    // read up to the first other character, so "12kb" gives 12, and a text with no leading digits
    // counts as 0 and not as an error.
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"0", 0}, {"30000", 30000}, {"abc", 0}, {"", 0}, {"12kb", 12}};
    for (const auto& c : cases) {
        ServerPageFields f = fields();
        f.sent_log_kbytes = c.text;
        EXPECT_FALSE(confirm(f).message) << c.text;
        EXPECT_EQ(config_.settings.sent_log_kbytes, c.stored) << c.text;
    }
}

TEST_F(ServerPageTest, TheSevenTextsShareTheRoomOf597Bytes) {
    // The texts the page does not own take 39 + 255 + 7 bytes.
    config_.settings.admin_password = std::string(39, 'p');
    // Set directly in the settings because they belong to other pages. confirm() still has to
    // count them, since all seven texts share one room.
    config_.settings.background_image = std::string(255, 'b');
    config_.settings.fixed_quotation = "> > > >";
    ServerPageFields f = fields();
    f.smtp_server = std::string(79, 's');
    f.pop3_server = std::string(79, 'o');
    f.top_page = std::string(79, 't');
    // The rest is 597 - 39 - 255 - 7 - 237 = 59 bytes, so the total is exactly full and still
    // accepted.
    f.log_folder = std::string(597 - 39 - 255 - 7 - 3 * 79, 'l');
    EXPECT_FALSE(confirm(f).message);
    EXPECT_EQ(config_.settings.smtp_server.size(), 79u);

    // One byte moves from the top page to the log folder, 78 and 60 instead of 79 and 59. It is
    // the sum that counts, and the old lengths in the settings must not be added to it.
    f.top_page = std::string(78, 't');
    f.smtp_server = std::string(79, 's');
    f.log_folder += "l";  // 597 again, moved around
    EXPECT_FALSE(confirm(f).message);

    // With 61 bytes the total is 598. Each text is within its own limit, so only the sum can cause
    // the refusal.
    f.log_folder += "l";  // one byte over
    ConfirmResult refused = confirm(f);
    ASSERT_TRUE(refused.message);
    EXPECT_STREQ(refused.message.text, "パスの指定が長すぎます。");
    EXPECT_EQ(config_.settings.top_page.size(), 78u);
}

TEST_F(ServerPageTest, AnUnchangedHttpPortIsNotSwitched) {
    ServerPageFields f = fields();
    // The edit showed "http", so the text has changed but the number has not. The ports must be
    // compared as numbers.
    f.http_port = "80";
    // Port 80 is marked busy, as it would be when the server itself is using it. Any attempt to
    // switch would be refused and give a message.
    listener_.busy = {80};
    EXPECT_FALSE(confirm(f).message);
    EXPECT_TRUE(listener_.switched.empty());
}

TEST_F(ServerPageTest, KeepsTheFieldsOfTheOtherPages) {
    // Both flags are the reverse of what the fixture's settings start with, so falling back to the
    // starting values would be noticed.
    config_.settings.may_change_delete_link = true;
    config_.settings.fixed_delete_link = false;
    config_.settings.link_color = 0x123456;
    config_.settings.admin_password = "admin";
    ServerPageFields f = fields();
    f.smtp_server = "smtp.example.jp";
    ASSERT_FALSE(confirm(f).message);
    // Read from the file, as saving writes the settings of all pages together and could lose a
    // field that this page doesn't show.
    auto loaded = reload();
    EXPECT_TRUE(loaded->settings.may_change_delete_link);
    EXPECT_FALSE(loaded->settings.fixed_delete_link);
    EXPECT_EQ(loaded->settings.link_color, 0x123456u);
    EXPECT_EQ(loaded->settings.admin_password, "admin");
}

}  // namespace
}  // namespace qavo

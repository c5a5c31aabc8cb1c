/*
 * Checks the TLS and SMTP login settings, which share the settings header with the older items.
 * The modes and flags sit in option byte 9 and the CA file among the texts. With all of them off,
 * a written header must match a recorded one byte for byte, and a recorded header must read as
 * everything off. header_of writes a block with a fixed key and filler seed, and read_back reads
 * one and expects no message. The last test makes the same trip through the file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/scrambler.h"
#include "config/server_settings.h"
#include "config/settings_file.h"
#include "unit/support/config_fixture.h"
#include "unit/support/settings_header_before.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

constexpr std::size_t kKeyLength = 12;
// Option byte 1 stands at 795 minus the key length and the others run downward, so byte 9 is eight
// lower: 795 - 12 - 8 = 775. The index holds only for headers written with a 12-byte key.
constexpr std::size_t kOptionByte9 = 795 - kKeyLength - 8;

// The header contains the key, so changing these bytes or their number would break the match with
// the recorded headers. All 15 bytes are filled, but only the first 12 are used.
SettingsKey test_key() {
    SettingsKey key;
    std::uint8_t bytes[15];
    for (std::size_t i = 0; i < 15; ++i) bytes[i] = static_cast<std::uint8_t>(0x31 + 11 * i);
    set_key(key, bytes, kKeyLength);
    return key;
}

// The seed is fixed because the comparison with the recorded headers includes the filler bytes.
// EXPECT_TRUE is needed here: ASSERT_TRUE returns without a value and does not compile in a
// function that returns a block.
HeaderBlock header_of(const ServerSettings& settings) {
    FillerGenerator filler(7);
    HeaderBlock block{};
    EXPECT_TRUE(write_settings_header(settings, test_key(), filler, block));
    return block;
}

// Two digits make one byte, so hex has to hold 2 * kHeaderSize digits.
HeaderBlock from_hex(const char* hex) {
    HeaderBlock block{};
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        block[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    return block;
}

// kHeaderOfConfiguredBefore is compared with the header of exactly these values, so a change here
// needs a new recording.
ServerSettings configured_settings() {
    ServerSettings s;
    s.http_port = 8080;
    s.smtp_server = "smtp.example.jp";
    s.smtp_port = 587;
    s.pop3_server = "pop.example.jp";
    s.pop3_port = 995;
    s.top_page = "start.html";
    s.admin_password = "admin-pw";
    s.browser_auth = true;
    s.remote_control = true;
    s.fixed_apop_flag = true;
    s.add_date_field = true;
    s.log_folder = "/srv/qavo/log";
    s.fixed_quotation = ">> ";
    s.sent_log_kbytes = 512;
    return s;
}

// The key is taken out of the block and not passed in. A message from the reader fails the test
// even when the result is ok.
ServerSettings read_back(const HeaderBlock& block) {
    ServerSettings s;
    SettingsKey key;
    RecordingHooks hooks;
    EXPECT_EQ(read_settings_header(block, s, key, "user-dir", hooks), HeaderReadResult::ok);
    EXPECT_TRUE(hooks.messages.empty());
    return s;
}

TEST(MailSecuritySettings, AllOffWritesTheHeaderOfBeforeByteForByte) {
    const struct {
        const char* name;
        ServerSettings settings;
        const char* before;
    } cases[] = {
        {"defaults", ServerSettings{}, testing::kHeaderOfDefaultsBefore},
        {"configured", configured_settings(), testing::kHeaderOfConfiguredBefore},
    };
    for (const auto& c : cases) {
        HeaderBlock written = header_of(c.settings);
        HeaderBlock before = from_hex(c.before);
        for (std::size_t i = 0; i < kHeaderSize; ++i) {
            // ASSERT ends the test at the first difference; one shifted item would otherwise
            // report nearly every byte after it.
            ASSERT_EQ(written[i], before[i]) << c.name << " byte " << i;
        }
    }
}

TEST(MailSecuritySettings, HeadersOfBeforeReadWithEverythingOff) {
    ServerSettings s = read_back(from_hex(testing::kHeaderOfConfiguredBefore));
    EXPECT_EQ(s.pop3_security, Pop3Security::none);
    EXPECT_EQ(s.smtp_security, SmtpSecurity::none);
    EXPECT_FALSE(s.smtp_auth);
    EXPECT_FALSE(s.smtp_auth_plaintext);
    EXPECT_TRUE(s.tls_ca_file.empty());
    EXPECT_EQ(s.pop3_port, 995);
    EXPECT_EQ(s.smtp_server, "smtp.example.jp");
    EXPECT_EQ(s.log_folder, "/srv/qavo/log");
    EXPECT_EQ(s.fixed_quotation, ">> ");
    EXPECT_TRUE(s.fixed_apop_flag);
    EXPECT_EQ(s.sent_log_kbytes, 512);
}

// POP3 uses the bits 0x01 and 0x02, SMTP 0x04 and 0x08, the login 0x10 and the plaintext
// permission 0x20. The row with 0x16 is tls (0x02), starttls (0x04) and login (0x10) together. The
// CA file has no bit, as the row with 0x00 shows.
TEST(MailSecuritySettings, EveryModeAndFlagSurvivesAWriteAndARead) {
    const struct {
        Pop3Security pop3;
        SmtpSecurity smtp;
        bool auth;
        bool plaintext;
        const char* ca_file;
        std::uint8_t option_byte;
    } cases[] = {
        {Pop3Security::stls, SmtpSecurity::none, false, false, "", 0x01},
        {Pop3Security::tls, SmtpSecurity::none, false, false, "", 0x02},
        {Pop3Security::none, SmtpSecurity::starttls, false, false, "", 0x04},
        {Pop3Security::none, SmtpSecurity::tls, false, false, "", 0x08},
        {Pop3Security::none, SmtpSecurity::none, true, false, "", 0x10},
        {Pop3Security::none, SmtpSecurity::none, false, true, "", 0x20},
        {Pop3Security::tls, SmtpSecurity::starttls, true, false, "/etc/qavo/provider-ca.pem", 0x16},
        {Pop3Security::none, SmtpSecurity::none, false, false, "/etc/ssl/certs/ca-certificates.crt", 0x00},
    };
    for (const auto& c : cases) {
        ServerSettings s = configured_settings();
        s.pop3_security = c.pop3;
        s.smtp_security = c.smtp;
        s.smtp_auth = c.auth;
        s.smtp_auth_plaintext = c.plaintext;
        s.tls_ca_file = c.ca_file;
        HeaderBlock block = header_of(s);
        EXPECT_EQ(block[kOptionByte9], c.option_byte) << c.ca_file;
        ServerSettings back = read_back(block);
        EXPECT_EQ(back.pop3_security, c.pop3);
        EXPECT_EQ(back.smtp_security, c.smtp);
        EXPECT_EQ(back.smtp_auth, c.auth);
        EXPECT_EQ(back.smtp_auth_plaintext, c.plaintext);
        EXPECT_EQ(back.tls_ca_file, c.ca_file);
        EXPECT_EQ(back.log_folder, "/srv/qavo/log");  // the texts after the CA file still stand
        EXPECT_EQ(back.top_page, "start.html");
    }
}

TEST(MailSecuritySettings, AModeValueNoFileHoldsReadsAsTheStrictestMode) {
    HeaderBlock block = header_of(ServerSettings{});
    // With both bits of a mode set the value matches no mode, and it reads as tls instead of none.
    // The 0x80 below is another case: there the whole byte is replaced by 0.
    block[kOptionByte9] = 0x03 | 0x0C;
    ServerSettings s = read_back(block);
    EXPECT_EQ(s.pop3_security, Pop3Security::tls);
    EXPECT_EQ(s.smtp_security, SmtpSecurity::tls);
    block[kOptionByte9] = 0x80;  // no value this program writes: counts as 0
    s = read_back(block);
    EXPECT_EQ(s.pop3_security, Pop3Security::none);
    EXPECT_FALSE(s.smtp_auth);
}

// All texts together may take 597 bytes: 255 + 255 + 77 and the 10 of "index.html".
// settings_texts_fit is not given the key, so the limit does not depend on the key length.
TEST(MailSecuritySettings, TheCaFileSharesTheRoomOfTheTexts) {
    ServerSettings s;
    s.background_image = std::string(255, 'b');
    s.log_folder = std::string(255, 'l');
    s.tls_ca_file = std::string(77, 'c');  // with "index.html"
    ASSERT_EQ(settings_text_total(s), 597u);
    EXPECT_TRUE(settings_texts_fit(s));
    EXPECT_EQ(read_back(header_of(s)).tls_ca_file, s.tls_ca_file);
    s.tls_ca_file = std::string(78, 'c');
    EXPECT_FALSE(settings_texts_fit(s));
    FillerGenerator filler;
    HeaderBlock block;
    SettingsKey key;
    std::uint8_t bytes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    set_key(key, bytes, 15);
    // The writer checks the limit itself, so a caller that has not asked settings_texts_fit still
    // gets false.
    EXPECT_FALSE(write_settings_header(s, key, filler, block));
}

// stls starts on the plain POP3 port and keeps 110, while starttls moves SMTP from 25 to 587.
TEST(DefaultPorts, FollowTheMode) {
    EXPECT_EQ(default_pop3_port(Pop3Security::none), 110);
    EXPECT_EQ(default_pop3_port(Pop3Security::stls), 110);
    EXPECT_EQ(default_pop3_port(Pop3Security::tls), 995);
    EXPECT_EQ(default_smtp_port(SmtpSecurity::none), 25);
    EXPECT_EQ(default_smtp_port(SmtpSecurity::starttls), 587);
    EXPECT_EQ(default_smtp_port(SmtpSecurity::tls), 465);
}

TEST_F(ConfigFolder, TheNewValuesSurviveEverySaveAndLoad) {
    std::unique_ptr<Configuration> first = fresh();
    Configuration& config = *first;
    config.settings.pop3_security = Pop3Security::stls;
    config.settings.smtp_security = SmtpSecurity::tls;
    config.settings.smtp_auth = true;
    config.settings.tls_ca_file = "/srv/qavo/ca.pem";
    ASSERT_TRUE(save_settings(config));
    // Each round loads what the one before saved and changes only the top page. A value lost in
    // reading or writing therefore shows in the next round, even if the first load was right.
    for (int round = 0; round < 3; ++round) {
        auto loaded = std::make_unique<Configuration>();
        Configuration& again = *loaded;
        RecordingHooks hooks;
        ASSERT_EQ(load_settings(again, location_, hooks, environment(9u + round)), 1);
        EXPECT_EQ(again.settings.pop3_security, Pop3Security::stls) << round;
        EXPECT_EQ(again.settings.smtp_security, SmtpSecurity::tls) << round;
        EXPECT_TRUE(again.settings.smtp_auth) << round;
        EXPECT_EQ(again.settings.tls_ca_file, "/srv/qavo/ca.pem") << round;
        again.settings.top_page = "page" + std::to_string(round) + ".html";  // another setting changes
        ASSERT_TRUE(save_settings(again));
    }
}

}  // namespace
}  // namespace qavo

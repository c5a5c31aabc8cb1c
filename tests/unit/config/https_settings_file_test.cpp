/*
 * Checks the HTTPS settings, which are kept in a text file of their own beside the settings file.
 * The path is derived from the settings file's path, the text is written and read as key=value
 * lines, and save_settings and load_settings handle both files together. The side file exists only
 * while HTTPS is set up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "config/https_settings_file.h"
#include "config/settings_file.h"
#include "unit/support/config_fixture.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

// The extension is replaced by "-https.txt" and the folder is kept; a path without a folder gives
// one without a folder.
TEST(HttpsSettingsFile, LivesNextToTheSettingsFile) {
    EXPECT_EQ(https_settings_path("/srv/qavo/qavo.dat"), "/srv/qavo/qavo-https.txt");
    EXPECT_EQ(https_settings_path("qavo.dat"), "qavo-https.txt");
}

TEST(HttpsSettingsFile, TextHoldsThePortAndThePathsOnlyWhileSetUp) {
    ServerSettings s;
    EXPECT_EQ(https_settings_text(s), "");
    s.https_port = 8443;
    s.https_certificate = "/etc/qavo/chain.pem";
    s.https_key = "/etc/qavo/key.pem";
    EXPECT_EQ(https_settings_text(s),
              "https_port=8443\nhttps_certificate=/etc/qavo/chain.pem\nhttps_key=/etc/qavo/key.pem\n");
}

// A value that is no whole port number leaves the port at 0: 65536 is one past the greatest port,
// and 44x is not read as 44. An unknown key does not end the reading.
TEST(HttpsSettingsFile, ReadingPassesOverWhatItDoesNotKnow) {
    const struct {
        const char* text;
        int port;
        const char* certificate;
    } cases[] = {
        {"https_port=443\nhttps_certificate=/a.pem\n", 443, "/a.pem"},
        {"https_port=443\r\nhttps_certificate=/a.pem\r\n", 443, "/a.pem"},
        {"https_port=65536\n", 0, ""},
        {"https_port=44x\n", 0, ""},
        {"https_port=\n", 0, ""},
        {"other=1\nhttps_port=8443", 8443, ""},
    };
    for (const auto& c : cases) {
        ServerSettings s;
        read_https_settings_text(c.text, s);
        EXPECT_EQ(s.https_port, c.port) << c.text;
        EXPECT_EQ(s.https_certificate, c.certificate) << c.text;
    }
}

TEST_F(ConfigFolder, TheSideFileComesAndGoesWithHttps) {
    std::unique_ptr<Configuration> config = fresh();
    std::string side = https_settings_path(location_.settings_file);
    EXPECT_FALSE(file_exists(side));  // all off: the home of before
    config->settings.https_port = 8443;
    config->settings.https_certificate = "/etc/qavo/chain.pem";
    config->settings.https_key = "/etc/qavo/key.pem";
    config->settings.http_redirect = true;
    ASSERT_TRUE(save_settings(*config));
    EXPECT_TRUE(file_exists(side));
    // The second round loads what the first one saved after changing only top_page, so a save that
    // lost the HTTPS values would show there.
    for (int round = 0; round < 2; ++round) {
        auto loaded = std::make_unique<Configuration>();
        RecordingHooks hooks;
        ASSERT_EQ(load_settings(*loaded, location_, hooks, environment(11u + round)), 1);
        EXPECT_EQ(loaded->settings.https_port, 8443);
        EXPECT_EQ(loaded->settings.https_certificate, "/etc/qavo/chain.pem");
        EXPECT_EQ(loaded->settings.https_key, "/etc/qavo/key.pem");
        EXPECT_TRUE(loaded->settings.http_redirect);
        loaded->settings.top_page = "other.html";
        ASSERT_TRUE(save_settings(*loaded));
    }
    // With port and paths back at their defaults the save has to delete the side file, or the next
    // load would find the old port again.
    config->settings.https_port = 0;
    config->settings.https_certificate.clear();
    config->settings.https_key.clear();
    ASSERT_TRUE(save_settings(*config));
    EXPECT_FALSE(file_exists(side));
}

}  // namespace
}  // namespace qavo

// Random and truncated settings files made from a valid one, fed to the
// loader: it must neither crash nor read outside its blocks (the sanitizer
// build of these tests watches the reads).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "unit/support/config_fixture.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

class SettingsFuzz : public ConfigFolder {
protected:
    // A file with every kind of item filled: long texts, three users, one
    // address book inline and one in its file.
    std::string valid_file() {
        auto config = fresh(99);
        ServerSettings& s = config->settings;
        s.smtp_server = "smtp.example.jp";
        s.pop3_server = "pop.example.jp";
        s.admin_password = "admin";
        s.background_image = "html\\back.gif";
        s.fixed_quotation = ">";
        s.log_folder = "/var/log/qavo";
        EXPECT_TRUE(save_settings(*config));
        UserRecord& a = add_user(*config, "taro");
        a.signature = std::string(400, 's');
        a.address_book = "A <a@x.jp>,B <b@x.jp>";
        EXPECT_TRUE(save_user(*config, a));
        UserRecord& b = add_user(*config, "hanako");
        b.address_book = std::string(1500, 'h');
        EXPECT_TRUE(save_user(*config, b));
        add_user(*config, "jiro");
        return file_bytes();
    }

    // Loads `bytes` as the settings file; checks what a load may leave.
    void load_bytes(const std::string& bytes) {
        write_file(bytes);
        RecordingHooks hooks;
        hooks.confirm = false;
        Configuration config;
        int result = load_settings(config, location_, hooks, environment(5));
        ASSERT_TRUE(result == 1 || result == -1);
        EXPECT_EQ(hooks.edits, 0);  // an existing file is never a first run
        if (bytes.size() < kHeaderSize) {
            EXPECT_EQ(result, -1);
            return;
        }
        if (result == 1) {
            EXPECT_LE(user_count(config.users), (bytes.size() - kHeaderSize) / kUserBlockSize);
            for (const auto& user : config.users.records) {
                EXPECT_LT(user->pop3_user.size(), 40u);
                EXPECT_LT(user->signature.size(), 500u);
                EXPECT_GE(user->upload_no, 1);
            }
        }
    }
};

TEST_F(SettingsFuzz, MutatedAndTruncatedFilesNeverCrashTheLoader) {
    const std::string valid = valid_file();
    ASSERT_EQ(valid.size(), 800u + 3 * 1600u);
    std::mt19937 random(20240601);
    auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = valid;
        switch (round % 5) {
            case 0:  // a few bytes changed anywhere
                for (std::size_t k = 1 + below(16); k > 0; --k) bytes[below(bytes.size())] = static_cast<char>(below(256));
                break;
            case 1:  // cut short
                bytes.resize(below(bytes.size() + 1));
                break;
            case 2:  // a run of garbage
            {
                std::size_t at = below(bytes.size());
                std::size_t n = std::min(bytes.size() - at, 1 + below(300));
                for (std::size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(below(256));
                break;
            }
            case 3:  // lengths at their most, where length bytes stand in the header
                for (std::size_t k = 1 + below(8); k > 0; --k) bytes[below(800)] = '\xFF';
                break;
            case 4:  // bytes changed near the top of a user block, where its lengths are
                for (std::size_t k = 1 + below(6); k > 0; --k) {
                    std::size_t block = below(3);
                    bytes[800 + 1600 * block + 1599 - below(120)] = static_cast<char>(below(256));
                }
                break;
        }
        SCOPED_TRACE(round);
        load_bytes(bytes);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(SettingsFuzzBlocks, RandomBlocksAreReadWithinTheirBounds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        HeaderBlock header;
        for (auto& b : header) b = static_cast<std::uint8_t>(byte(random));
        if (round % 2) header[794] = static_cast<std::uint8_t>(8 + round % 8);  // a usable key
        ServerSettings settings;
        SettingsKey key;
        RecordingHooks hooks;
        read_settings_header(header, settings, key, "user", hooks);
        EXPECT_LE(settings_text_total(settings), 79u * 3 + 39 + 255 * 2 + 7);

        UserBlock block;
        for (auto& b : block) b = static_cast<std::uint8_t>(byte(random));
        // Small lengths at the top, so that the reader gets far into the block.
        for (int i = 0; i < 12; ++i) block[1599 - byte(random) % 200] = static_cast<std::uint8_t>(byte(random) % 8);
        UserRecord user;
        read_user_block(block, key, "/nonexistent-qavo-user", user);
        EXPECT_LE(user.address_book.size(), 1000u);
    }
}

}  // namespace
}  // namespace qavo

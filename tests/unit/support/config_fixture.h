// Shared pieces of the settings-file tests: a temporary home with a settings
// file path and a user directory, host hooks that record what they are told,
// and helpers that read raw bytes back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "config/configuration.h"
#include "config/host_hooks.h"
#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "unit/support/saved_user.h"

namespace qavo::testing {

struct RecordingHooks : HostHooks {
    std::vector<std::pair<MessageCaption, std::string>> messages;  // Shift_JIS texts
    bool confirm = true;
    int edits = 0;
    std::function<void(Configuration&)> edit;

    void report(MessageCaption caption, std::string_view text) override {
        messages.emplace_back(caption, std::string(text));
    }
    bool edit_settings(Configuration& config) override {
        ++edits;
        if (edit) edit(config);
        return confirm;
    }
    bool told(const std::string& text) const {
        for (const auto& m : messages) {
            if (m.second == text) return true;
        }
        return false;
    }
};

class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qavo-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        location_.settings_file = dir_ + "/qavo.dat";
        location_.user_directory = dir_ + "\\user";  // the system's own separator
        ASSERT_TRUE(make_folder(location_.user_directory));
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    LoadEnvironment environment(std::uint32_t seed = 7) const { return LoadEnvironment{-540, seed}; }

    // A configuration as a first run leaves it, with the file written.
    std::unique_ptr<Configuration> fresh(std::uint32_t seed = 7) {
        auto config = std::make_unique<Configuration>();
        begin_first_run(*config, location_, environment(seed));
        EXPECT_TRUE(save_settings(*config));
        return config;
    }

    // Adds a user as the administrator's editor does and saves it.
    UserRecord& add_user(Configuration& config, const std::string& pop3_user, const std::string& name = "Name") {
        bool saved = false;
        UserRecord& added = test_support::add_saved_user(config, pop3_user, name, "secret-" + pop3_user, &saved);
        EXPECT_TRUE(saved);
        return added;
    }

    std::unique_ptr<Configuration> load(RecordingHooks& hooks, int expected = 1, std::uint32_t seed = 11) {
        auto config = std::make_unique<Configuration>();
        EXPECT_EQ(load_settings(*config, location_, hooks, environment(seed)), expected);
        return config;
    }

    std::string file_bytes() const {
        std::string bytes;
        read_whole_file(location_.settings_file, bytes);
        return bytes;
    }
    void write_file(const std::string& bytes) const {
        ASSERT_TRUE(replace_file(location_.settings_file, bytes));
    }
    static unsigned mode_of(const std::string& system_path) {
        struct stat st {};
        if (stat(to_os_path(system_path).c_str(), &st) != 0) return 0;
        return st.st_mode & 0777;
    }
    std::string adr_path(const std::string& pop3_user) const {
        return location_.user_directory + "\\" + pop3_user + ".adr";
    }

    std::string dir_;
    SettingsLocation location_;
};

}  // namespace qavo::testing

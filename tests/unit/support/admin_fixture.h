// A temporary home for the administration tests: a configuration as a first
// run leaves it (the settings file written), helpers to add users and to
// read the settings back from the file as the next start would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "config/configuration.h"
#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "unit/support/saved_user.h"

namespace qavo::admin_testing {

struct SilentHooks : HostHooks {
    std::vector<std::string> messages;
    void report(MessageCaption, std::string_view text) override { messages.emplace_back(text); }
    bool edit_settings(Configuration&) override { return false; }
};

class AdminHome : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qavo-admin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        location_.settings_file = dir_ + "/qavo.dat";
        location_.user_directory = dir_ + "\\user";
        ASSERT_TRUE(make_folder(location_.user_directory));
        begin_first_run(config_, location_, LoadEnvironment{-540, 7});
        ASSERT_TRUE(save_settings(config_));
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    UserRecord& add_user(const std::string& pop3_user, const std::string& name) {
        bool saved = false;
        UserRecord& added = test_support::add_saved_user(config_, pop3_user, name, "pw-" + pop3_user, &saved);
        EXPECT_TRUE(saved);
        return added;
    }

    // What the next start reads from the files.
    std::unique_ptr<Configuration> reload() {
        auto loaded = std::make_unique<Configuration>();
        SilentHooks hooks;
        EXPECT_EQ(load_settings(*loaded, location_, hooks, LoadEnvironment{-540, 11}), 1);
        return loaded;
    }

    std::string file_bytes() const {
        std::string bytes;
        read_whole_file(location_.settings_file, bytes);
        return bytes;
    }

    std::string dir_;
    SettingsLocation location_;
    Configuration config_;
};

}  // namespace qavo::admin_testing

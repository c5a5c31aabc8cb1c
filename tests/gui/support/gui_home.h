// A temporary home for the dialog tests: a configuration as a first run
// leaves it (the settings file written), users added as the editor would,
// and the settings read back from the file as the next start would.
#pragma once

#include <QtTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files.h"
#include "config/configuration.h"
#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "unit/support/saved_user.h"

namespace qavo::gui_testing {

struct QuietHooks : HostHooks {
    void report(MessageCaption, std::string_view) override {}
    bool edit_settings(Configuration&) override { return false; }
};

class GuiHome {
public:
    GuiHome() {
        char pattern[] = "/tmp/qavo-gui-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        location_.settings_file = dir_ + "/qavo.dat";
        location_.user_directory = dir_ + "\\user";
        make_folder(location_.user_directory);
        begin_first_run(config_, location_, LoadEnvironment{-540, 7});
        save_settings(config_);
    }
    ~GuiHome() { std::system(("rm -rf " + dir_).c_str()); }
    GuiHome(const GuiHome&) = delete;
    GuiHome& operator=(const GuiHome&) = delete;

    Configuration& config() { return config_; }
    const std::string& dir() const { return dir_; }
    const SettingsLocation& location() const { return location_; }

    UserRecord& add_user(const std::string& pop3_user, const std::string& sjis_name) {
        return test_support::add_saved_user(config_, pop3_user, sjis_name, "pw-" + pop3_user);
    }

    // What the next start reads from the files.
    std::unique_ptr<Configuration> reload() const {
        auto loaded = std::make_unique<Configuration>();
        QuietHooks hooks;
        const int status = load_settings(*loaded, location_, hooks, LoadEnvironment{-540, 11});
        if (status != 1) {
            qWarning("the settings file could not be read back");
        }
        return loaded;
    }

private:
    std::string dir_;
    SettingsLocation location_;
    Configuration config_;
};

}  // namespace qavo::gui_testing

// The stand-ins for systemctl, getent, useradd and chown
// (tests/support/fake_tools/, found through $QAVO_SOURCE_DIR) put first on
// PATH for the life of a test, with a state folder of their own: each
// records its command line and answers as a small model of the system
// would. A test can make one command fail ("systemctl daemon-reload",
// "useradd" ...).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qavo {

class FakeSystemTools {
public:
    FakeSystemTools() {
        char pattern[] = "/tmp/qavo-tools-XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(root_ / "state");
        std::filesystem::create_directories(root_ / "units");
        const char* source = std::getenv("QAVO_SOURCE_DIR");
        const std::string tools = std::string(source != nullptr ? source : ".") + "/tests/support/fake_tools";
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", (tools + ":" + saved_path_).c_str(), 1);
        const char* state = std::getenv("QAVO_FAKE_TOOLS_STATE");
        saved_state_ = state != nullptr ? state : "";
        ::setenv("QAVO_FAKE_TOOLS_STATE", (root_ / "state").c_str(), 1);
    }
    ~FakeSystemTools() {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::setenv("QAVO_FAKE_TOOLS_STATE", saved_state_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FakeSystemTools(const FakeSystemTools&) = delete;
    FakeSystemTools& operator=(const FakeSystemTools&) = delete;

    // A folder for unit files, and a file whose presence says "systemd is
    // the init system".
    std::string unit_directory() const { return (root_ / "units").string(); }
    std::string booted_marker() const { return (root_ / "state" / "booted").string(); }
    void boot_with_systemd() const { flag("booted"); }

    void user_exists() const { flag("user"); }
    void service_runs() const { flag("active"); }
    bool service_running() const { return std::filesystem::exists(root_ / "state" / "active"); }
    // `command` is the tool and its first word, "systemctl stop", or a tool
    // alone, "useradd".
    void fail(const std::string& command) const {
        std::ofstream(root_ / "state" / "failing", std::ios::app) << command << "\n";
    }

    // Every recorded command line, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream log(root_ / "state" / "log");
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void forget_calls() const { std::filesystem::remove(root_ / "state" / "log"); }

private:
    void flag(const char* name) const { std::ofstream(root_ / "state" / name) << "1\n"; }

    std::filesystem::path root_;
    std::string saved_path_;
    std::string saved_state_;
};

}  // namespace qavo

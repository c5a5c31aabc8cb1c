// The systemd service manager against stand-ins for systemctl, getent,
// useradd and chown on PATH: the exact command sequence of each operation,
// and the unit files it leaves.
#include "platform/systemd_service_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/support/fake_system_tools.h"

namespace qavo {
namespace {

using Calls = std::vector<std::string>;

// Compared as text with the recorded call, so the order of the options counts too. The user's home
// stays /var/lib/qavo even when the service is installed for /srv/office.
const char* const kUseradd =
    "useradd --system --user-group --home-dir /var/lib/qavo --no-create-home --shell /usr/sbin/nologin qavo";

// A file that cannot be opened reads as an empty string, so a missing unit shows up as a failed
// comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SystemdServiceManagerTest : public ::testing::Test {
protected:
    SystemdServiceManager manager_for(const std::string& home, unsigned port = 8080) {
        return SystemdServiceManager(service_target_for_home(home, "/usr/bin/qavo", port),
                                     {tools.unit_directory(), tools.booted_marker()});
    }
    std::filesystem::path unit(const std::string& name) const {
        return std::filesystem::path(tools.unit_directory()) / name;
    }

    FakeSystemTools tools;
};

TEST_F(SystemdServiceManagerTest, InstallMakesTheUserWhenMissingAndEnablesWithoutStarting) {
    SystemdServiceManager manager = manager_for("/srv/office");
    EXPECT_TRUE(manager.install());
    // The order matters: chown names the user, so the user must exist by then, and systemd has to
    // reload before it can enable a unit file that was just written.
    EXPECT_EQ(tools.calls(), (Calls{"getent passwd qavo", kUseradd, "chown -R qavo:qavo -- /srv/office",
                                    "systemctl daemon-reload", "systemctl enable qavo.service"}));
    ServiceTarget target = service_target_for_home("/srv/office", "/usr/bin/qavo", 8080);
    EXPECT_EQ(read_file(unit("qavo.service")), service_unit_text(target.unit));
    EXPECT_EQ(std::filesystem::status(unit("qavo.service")).permissions(),
              std::filesystem::perms(0644));
    // Enabling only arranges the start at boot.
    EXPECT_FALSE(tools.service_running());
}

TEST_F(SystemdServiceManagerTest, InstallKeepsAnExistingUser) {
    // Makes the getent lookup succeed, so no useradd may follow.
    tools.user_exists();
    EXPECT_TRUE(manager_for("/var/lib/qavo").install());
    EXPECT_EQ(tools.calls(), (Calls{"getent passwd qavo", "chown -R qavo:qavo -- /var/lib/qavo",
                                    "systemctl daemon-reload", "systemctl enable qavo.service"}));
    EXPECT_NE(read_file(unit("qavo.service")).find("StateDirectory=qavo\n"), std::string::npos);
}

TEST_F(SystemdServiceManagerTest, InstallStopsAtTheFirstStepThatFails) {
    struct Case {
        const char* failing;
        Calls calls;
    };
    // Each list ends with the failing command itself: it is recorded, then fails, and nothing may
    // come after it. When chown fails, for example, systemctl is never called.
    const Case cases[] = {
        {"useradd", {"getent passwd qavo", kUseradd}},
        {"chown", {"getent passwd qavo", kUseradd, "chown -R qavo:qavo -- /srv/office"}},
        {"systemctl daemon-reload",
         {"getent passwd qavo", kUseradd, "chown -R qavo:qavo -- /srv/office", "systemctl daemon-reload"}},
        {"systemctl enable",
         {"getent passwd qavo", kUseradd, "chown -R qavo:qavo -- /srv/office", "systemctl daemon-reload",
          "systemctl enable qavo.service"}},
    };
    for (const Case& c : cases) {
        // Every case needs its own tools, so that calls and unit files of the case before do not
        // carry over. This is why the manager is not built with manager_for(), which uses the
        // fixture's tools.
        FakeSystemTools fresh;
        fresh.fail(c.failing);
        SystemdServiceManager manager(service_target_for_home("/srv/office", "/usr/bin/qavo", 8080),
                                      {fresh.unit_directory(), fresh.booted_marker()});
        EXPECT_FALSE(manager.install()) << c.failing;
        EXPECT_EQ(fresh.calls(), c.calls) << c.failing;
    }
}

TEST_F(SystemdServiceManagerTest, AHomeThatCannotStandInAUnitIsNotInstalled) {
    // A space would split the path in the unit file and "%" begins a systemd specifier. A relative
    // path is refused as well.
    for (const char* home : {"/srv/my office", "/srv/100%", "/srv/a;b", "relative/home"}) {
        EXPECT_FALSE(manager_for(home).install()) << home;
        EXPECT_FALSE(std::filesystem::exists(unit("qavo.service"))) << home;
    }
    // The home is checked before the first command, so not even getent runs.
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(SystemdServiceManagerTest, AnInstanceUsesTheTemplateAndALowPortItsOwnDropIn) {
    tools.user_exists();
    EXPECT_TRUE(manager_for("/var/lib/qavo/branch", 80).install());
    EXPECT_EQ(tools.calls(), (Calls{"getent passwd qavo", "chown -R qavo:qavo -- /var/lib/qavo/branch",
                                    "systemctl daemon-reload", "systemctl enable qavo@branch.service"}));
    EXPECT_EQ(read_file(unit("qavo@.service")), service_unit_text(packaged_template_unit()));
    EXPECT_EQ(read_file(unit("qavo@branch.service.d/low-port.conf")), low_port_drop_in_text());

    tools.forget_calls();
    EXPECT_TRUE(manager_for("/var/lib/qavo/main", 8080).install());
    // Port 8080 needs no extra right, so there is no drop-in folder for main.
    EXPECT_FALSE(std::filesystem::exists(unit("qavo@main.service.d")));
}

TEST_F(SystemdServiceManagerTest, RemoveStopsDisablesDeletesAndReloads) {
    SystemdServiceManager manager = manager_for("/srv/office");
    ASSERT_TRUE(manager.install());
    tools.service_runs();
    tools.forget_calls();
    EXPECT_TRUE(manager.remove());
    // Stop and disable come while systemd still knows the unit. The reload comes last, so that
    // systemd forgets the deleted file.
    EXPECT_EQ(tools.calls(), (Calls{"systemctl stop qavo.service", "systemctl disable qavo.service",
                                    "systemctl daemon-reload"}));
    EXPECT_FALSE(std::filesystem::exists(unit("qavo.service")));
    EXPECT_FALSE(tools.service_running());
}

TEST_F(SystemdServiceManagerTest, RemovingWhatIsNotInstalledFailsWithoutACall) {
    EXPECT_FALSE(manager_for("/srv/office").remove());
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(SystemdServiceManagerTest, TheTemplateStaysWhileAnotherInstanceIsEnabled) {
    SystemdServiceManager branch = manager_for("/var/lib/qavo/branch");
    ASSERT_TRUE(branch.install());
    std::filesystem::create_directories(unit("multi-user.target.wants"));
    // An entry in this folder is how systemd records that main is enabled. An empty file is
    // enough, since the name is what counts here.
    std::ofstream(unit("multi-user.target.wants/qavo@main.service")) << "";
    EXPECT_TRUE(branch.remove());
    EXPECT_TRUE(std::filesystem::exists(unit("qavo@.service")));
    std::filesystem::remove(unit("multi-user.target.wants/qavo@main.service"));
    // main was never installed through a manager, yet its removal succeeds because the template is
    // there. With no other instance enabled, the template now goes too.
    SystemdServiceManager main = manager_for("/var/lib/qavo/main");
    EXPECT_TRUE(main.remove());
    EXPECT_FALSE(std::filesystem::exists(unit("qavo@.service")));
}

TEST_F(SystemdServiceManagerTest, StateStartAndStop) {
    SystemdServiceManager manager = manager_for("/srv/office");
    EXPECT_EQ(manager.state(), ServiceState::not_installed);
    // Without a unit file the answer is not_installed, and systemctl is not asked.
    EXPECT_TRUE(tools.calls().empty());
    ASSERT_TRUE(manager.install());
    tools.forget_calls();
    EXPECT_EQ(manager.state(), ServiceState::stopped);
    EXPECT_TRUE(manager.start());
    EXPECT_EQ(manager.state(), ServiceState::running);
    EXPECT_TRUE(manager.stop());
    EXPECT_EQ(manager.state(), ServiceState::stopped);
    // Each of the three state() calls since forget_calls() asks is-active once, so no state is
    // remembered between calls.
    EXPECT_EQ(tools.calls(), (Calls{"systemctl is-active --quiet qavo.service", "systemctl start qavo.service",
                                    "systemctl is-active --quiet qavo.service", "systemctl stop qavo.service",
                                    "systemctl is-active --quiet qavo.service"}));
    tools.fail("systemctl start");
    EXPECT_FALSE(manager.start());
}

TEST_F(SystemdServiceManagerTest, AvailableOnlyWhenSystemdIsTheInitSystem) {
    SystemdServiceManager manager = manager_for("/srv/office");
    EXPECT_FALSE(manager.available());
    // The same manager now answers differently, so the check is made at each call and not in the
    // constructor.
    tools.boot_with_systemd();
    EXPECT_TRUE(manager.available());
}

}  // namespace
}  // namespace qavo

// The desktop and the service never serve at once: what the desktop's start
// and exit do to the service, against the systemd manager with stand-ins
// for systemctl and the user tools on PATH (the exact command sequences),
// and the flags' logic against a manager in memory.
#include "admin/desktop_service_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/systemd_service_manager.h"
#include "admin/service_reports.h"
#include "unit/support/fake_service_manager.h"
#include "unit/support/fake_system_tools.h"

namespace qavo {
namespace {

using Calls = std::vector<std::string>;
using ExitStep = DesktopServiceGuard::ExitStep;

class DesktopServiceGuardTest : public ::testing::Test {
protected:
    DesktopServiceGuardTest()
        : manager(service_target_for_home("/srv/office", "/usr/bin/qavo", 8080),
                  {tools.unit_directory(), tools.booted_marker()}) {
        tools.boot_with_systemd();
        tools.user_exists();
    }
    // Installs straight through the manager, so the guard has no part in it, then clears the log
    // so that the commands of the installation don't show up in a test's expected calls.
    void install_before_the_session() {
        ASSERT_TRUE(manager.install());
        tools.forget_calls();
    }

    // Must stay declared before manager: members are constructed in declaration order, and
    // manager's arguments already call tools.
    FakeSystemTools tools;
    SystemdServiceManager manager;
};

TEST_F(DesktopServiceGuardTest, ARunningServiceIsStoppedAndStartedAgainWithoutAQuestion) {
    install_before_the_session();
    tools.service_runs();
    DesktopServiceGuard guard(manager);
    // A DialogMessage is false when there is nothing to show, so this expects the service to be
    // stopped silently.
    EXPECT_FALSE(guard.take_over());
    EXPECT_EQ(tools.calls(), (Calls{"systemctl is-active --quiet qavo.service", "systemctl stop qavo.service"}));
    EXPECT_FALSE(tools.service_running());
    // The guard remembers that it found the service running. That is why the exit step is start
    // and not ask.
    EXPECT_EQ(guard.exit_step(), ExitStep::start);
    tools.forget_calls();
    EXPECT_FALSE(guard.start_service_at_exit());
    EXPECT_EQ(tools.calls(), (Calls{"systemctl start qavo.service"}));
    EXPECT_TRUE(tools.service_running());
}

TEST_F(DesktopServiceGuardTest, AStoppedServiceStaysStoppedAndNothingIsAsked) {
    install_before_the_session();
    DesktopServiceGuard guard(manager);
    EXPECT_FALSE(guard.take_over());
    // The state is queried once and no stop follows, because the service was not running.
    EXPECT_EQ(tools.calls(), (Calls{"systemctl is-active --quiet qavo.service"}));
    EXPECT_TRUE(guard.installed());
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);
}

TEST_F(DesktopServiceGuardTest, AServiceInstalledDuringTheSessionIsOfferedAtTheExit) {
    DesktopServiceGuard guard(manager);
    EXPECT_FALSE(guard.take_over());
    // With no service installed, take_over() does not even ask systemctl for the state.
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);

    DialogMessage report = guard.install();
    EXPECT_STREQ(report.text, kServiceInstalledMessage);
    // getent finds the account, so chown follows directly with no command to create a user.
    // Nothing starts the service here, as the desktop is still serving.
    EXPECT_EQ(tools.calls(), (Calls{"getent passwd qavo", "chown -R qavo:qavo -- /srv/office",
                                    "systemctl daemon-reload", "systemctl enable qavo.service"}));
    // The service was not there when the session began, so there is no earlier state to restore
    // and the administrator has to be asked.
    EXPECT_EQ(guard.exit_step(), ExitStep::ask);
    EXPECT_STREQ(kStartServiceQuestion, "この後サービスとして起動しますか？");
    tools.forget_calls();
    EXPECT_FALSE(guard.start_service_at_exit());  // the administrator said Yes
    EXPECT_EQ(tools.calls(), (Calls{"systemctl start qavo.service"}));
}

TEST_F(DesktopServiceGuardTest, AServiceRemovedDuringTheSessionIsNotStartedAtTheExit) {
    install_before_the_session();
    tools.service_runs();
    DesktopServiceGuard guard(manager);
    guard.take_over();
    tools.forget_calls();
    EXPECT_STREQ(guard.remove().text, kServiceRemovedMessage);
    // remove() sends its own stop although take_over() has already stopped the service.
    EXPECT_EQ(tools.calls(), (Calls{"systemctl stop qavo.service", "systemctl disable qavo.service",
                                    "systemctl daemon-reload"}));
    // Without the removal this would be start, since the service was running when the session
    // began.
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);
}

TEST_F(DesktopServiceGuardTest, AServiceThatWillNotStopIsReportedAndTheDesktopGoesOn) {
    install_before_the_session();
    tools.service_runs();
    tools.fail("systemctl stop");
    DesktopServiceGuard guard(manager);
    DialogMessage report = guard.take_over();
    EXPECT_STREQ(report.text, kServiceCannotStopMessage);
    EXPECT_EQ(report.caption, MessageCaption::error);
    // The failed stop does not erase what was found: the service still counts as having been
    // running.
    EXPECT_TRUE(guard.was_running());
}

TEST(DesktopServiceGuardLogicTest, WithoutSystemdThereAreNoServiceItemsAndNoCalls) {
    FakeServiceManager manager;
    manager.has_systemd = false;
    // The state says running on purpose: the absence of systemd has to win over it, so no call is
    // made and nothing is started at the exit.
    manager.current = ServiceState::running;
    DesktopServiceGuard guard(manager);
    EXPECT_FALSE(guard.service_items_shown());
    EXPECT_FALSE(guard.take_over());
    EXPECT_EQ(manager.calls, (std::vector<std::string>{}));
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);
}

TEST(DesktopServiceGuardLogicTest, AFailedInstallChangesNothing) {
    FakeServiceManager manager;
    manager.failing.insert("install");
    DesktopServiceGuard guard(manager);
    guard.take_over();
    EXPECT_TRUE(guard.service_items_shown());
    EXPECT_STREQ(guard.install().text, kServiceNotInstalledMessage);
    // A successful install would give ask here. After a failed one the guard must not offer to
    // start a service that does not exist.
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);
}

TEST(DesktopServiceGuardLogicTest, ReinstalledAfterRemovalKeepsWhatWasKnownAtTheStart) {
    FakeServiceManager manager;
    manager.current = ServiceState::stopped;
    DesktopServiceGuard guard(manager);
    guard.take_over();
    guard.remove();
    guard.install();
    // A first installation during the session leads to ask, but this service was already known and
    // stopped at the start. Removing and installing it again returns to that state, so it stays
    // stopped.
    EXPECT_EQ(guard.exit_step(), ExitStep::nothing);
}

TEST(DesktopServiceGuardLogicTest, AFailedStartAtTheExitIsReported) {
    FakeServiceManager manager;
    manager.current = ServiceState::running;
    manager.failing.insert("start");
    DesktopServiceGuard guard(manager);
    guard.take_over();
    // The step depends only on what was found at the start. The failure comes to light when the
    // start is tried, and its message is returned for display.
    EXPECT_EQ(guard.exit_step(), ExitStep::start);
    EXPECT_STREQ(guard.start_service_at_exit().text, kServiceNotStartedMessage);
}

}  // namespace
}  // namespace qavo

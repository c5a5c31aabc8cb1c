// The reports of the service commands, for each outcome.
#include "admin/service_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/support/fake_service_manager.h"

namespace qavo {
namespace {

// Runs each command twice against one fake manager, first succeeding and then failing, so both
// reports of a command come from the same table row.
TEST(ServiceReportsTest, EachOutcomeHasItsReportAndCaption) {
    struct Case {
        const char* action;
        // The commands share this signature, which lets one loop body call them through a plain
        // function pointer.
        DialogMessage (*run)(ServiceManager&);
        const char* success;
        const char* failure;
    };
    const Case cases[] = {
        {"install", install_service, "サービスに登録しました。", "サービスに登録できませんでした。"},
        {"remove", remove_service, "サービスから削除しました。", "サービスから削除できませんでした。"},
        {"start", start_service, "サービスを開始しました。", "サービスを開始できませんでした。"},
        {"stop", stop_service, "サービスを停止しました。",
         "サービスを停止できません。\n権限のある ID でログインしてください。"},
    };
    for (const Case& c : cases) {
        FakeServiceManager manager;
        DialogMessage done = c.run(manager);
        EXPECT_STREQ(done.text, c.success) << c.action;
        EXPECT_EQ(done.caption, MessageCaption::notice) << c.action;
        // The fake fails an action whose name is in this set, so the action column must spell the
        // name that the command passes to the manager.
        manager.failing.insert(c.action);
        DialogMessage failed = c.run(manager);
        EXPECT_STREQ(failed.text, c.failure) << c.action;
        EXPECT_EQ(failed.caption, MessageCaption::error) << c.action;
        // A failed attempt is recorded like a successful one, so stop leaves {"stop", "stop"}. An
        // extra call to another action would also show up here.
        EXPECT_EQ(manager.calls, (std::vector<std::string>{c.action, c.action}));
    }
}

TEST(ServiceReportsTest, EveryStateHasItsSentence) {
    EXPECT_STREQ(service_state_text(ServiceState::not_installed), "サービスは登録されていません。");
    EXPECT_STREQ(service_state_text(ServiceState::stopped), "サービスは停止しています。");
    EXPECT_STREQ(service_state_text(ServiceState::running), "サービスは起動しています。");
}

}  // namespace
}  // namespace qavo

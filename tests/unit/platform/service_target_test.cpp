// Which service serves a home: an instance of the template for
// /var/lib/qavo/NAME, the unit of one home for every other folder.
#include "platform/service_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

// One unit file serves a single home, while the template serves every direct child of
// /var/lib/qavo. The template is shared, so a low port is noted on the instance and never on the
// unit: branch with port 443 sets only instance_low_port.
TEST(ServiceTargetTest, TheHomeDecidesTheUnit) {
    struct Case {
        const char* home;
        unsigned port;
        const char* unit_name;
        const char* service_home;
        bool instances;
        bool unit_low_port;
        bool instance_low_port;
    };
    const Case cases[] = {
        {"/var/lib/qavo", 8080, "qavo.service", "/var/lib/qavo", false, false, false},
        {"/var/lib/qavo/", 80, "qavo.service", "/var/lib/qavo", false, true, false},
        {"/srv/office", 1023, "qavo.service", "/srv/office", false, true, false},
        {"/srv/office", 1024, "qavo.service", "/srv/office", false, false, false},
        {"/var/lib/qavo/branch", 8081, "qavo@branch.service", "/var/lib/qavo/branch", true, false, false},
        {"/var/lib/qavo/branch/", 443, "qavo@branch.service", "/var/lib/qavo/branch", true, false, true},
        {"/var/lib/qavo/a/b", 8080, "qavo.service", "/var/lib/qavo/a/b", false, false, false},
        {"/var/lib/qavo/..", 8080, "qavo.service", "/var/lib/qavo/..", false, false, false},
        {"/var/lib/qavox", 8080, "qavo.service", "/var/lib/qavox", false, false, false},
    };
    for (const Case& c : cases) {
        ServiceTarget target = service_target_for_home(c.home, "/usr/bin/qavo", c.port);
        EXPECT_EQ(target.unit_name(), c.unit_name) << c.home;
        EXPECT_EQ(target.home(), c.service_home) << c.home;
        EXPECT_EQ(target.unit.kind == ServiceUnit::Kind::instances, c.instances) << c.home;
        EXPECT_EQ(target.unit.binds_low_port, c.unit_low_port) << c.home;
        EXPECT_EQ(target.instance_binds_low_port, c.instance_low_port) << c.home;
        EXPECT_EQ(target.unit.program, "/usr/bin/qavo");
    }
}

}  // namespace
}  // namespace qavo

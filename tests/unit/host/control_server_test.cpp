// Who may send commands to the running server.
#include "host/control_server.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

TEST(ControlServerTest, OnlyRootAndTheHomesOwnerMayAdminister) {
    struct Case {
        uid_t peer;
        uid_t owner;
        bool allowed;
    };
    const Case cases[] = {
        {0, 0, true}, {0, 999, true}, {999, 999, true}, {1000, 999, false}, {65534, 0, false}, {999, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(may_administer(c.peer, c.owner), c.allowed) << c.peer << " " << c.owner;
    }
}

}  // namespace
}  // namespace qavo

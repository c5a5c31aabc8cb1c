/*
 * Checks the connection limits and the key=value file that keeps them. Only a limit that differs
 * from its default is written, so default limits give an empty text and no file. Parsing changes a
 * struct that already holds the defaults, and what the writer produces must read back to the same
 * limits.
 */
#include "config/connection_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

TEST(ConnectionLimits, DefaultsServeTenUsersWithSeveralTabs) {
    ConnectionLimits limits;
    EXPECT_EQ(limits.max_connections, 256);
    EXPECT_EQ(limits.max_connections_per_address, 32);
    EXPECT_EQ(limits.request_seconds, 30);
    EXPECT_EQ(format_connection_limits(limits), "");
}

// A bad line makes the result false and fills error, but does not stop the parser: after
// no_such_limit the 9 is still taken. A refused value leaves its limit as it was. Blanks around
// key and value, a CR and a missing last line end are accepted.
TEST(ConnectionLimits, ReadsKeyValueLines) {
    struct Case {
        const char* text;
        bool ok;
        int max_connections, per_address, seconds;
    };
    const Case cases[] = {
        {"", true, 256, 32, 30},
        {"max_connections=300\n", true, 300, 32, 30},
        {"# a comment\n max_connections_per_address = 4 \r\nrequest_seconds=5", true, 256, 4, 5},
        {"request_seconds=0\n", false, 256, 32, 30},          // below the least
        {"request_seconds=3601\n", false, 256, 32, 30},       // above the most
        {"max_connections=12x\n", false, 256, 32, 30},
        {"max_connections=\n", false, 256, 32, 30},
        {"no_such_limit=3\nmax_connections=9\n", false, 9, 32, 30},  // the good line still counts
        {"max_connections\n", false, 256, 32, 30},
    };
    for (const Case& c : cases) {
        ConnectionLimits limits;
        std::string error;
        EXPECT_EQ(parse_connection_limits(c.text, limits, error), c.ok) << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        EXPECT_EQ(limits.max_connections, c.max_connections) << c.text;
        EXPECT_EQ(limits.max_connections_per_address, c.per_address) << c.text;
        EXPECT_EQ(limits.request_seconds, c.seconds) << c.text;
    }
}

TEST(ConnectionLimits, WritesOnlyWhatDiffersAndReadsItBack) {
    ConnectionLimits limits;
    limits.max_connections_per_address = 8;
    limits.request_min_bytes_per_second = 100;
    std::string text = format_connection_limits(limits);
    EXPECT_EQ(text, "max_connections_per_address=8\nrequest_min_bytes_per_second=100\n");
    ConnectionLimits back;
    std::string error;
    ASSERT_TRUE(parse_connection_limits(text, back, error));
    // Writing the parsed limits again covers all of them at once, since a limit that came back
    // wrong would add, drop or change a line.
    EXPECT_EQ(format_connection_limits(back), text);
}

TEST(ConnectionLimits, TheFileExistsOnlyWhileALimitDiffers) {
    ScopedWorkFolder work;
    ConnectionLimits limits;
    std::string error;
    ASSERT_TRUE(load_connection_limits(limits, error));  // no file: the defaults
    EXPECT_EQ(format_connection_limits(limits), "");
    limits.max_connections = 1000;
    ASSERT_TRUE(save_connection_limits(limits));
    std::string bytes;
    ASSERT_TRUE(read_whole_file(kConnectionLimitsFile, bytes));
    EXPECT_EQ(bytes, "max_connections=1000\n");
    ConnectionLimits loaded;
    ASSERT_TRUE(load_connection_limits(loaded, error));
    EXPECT_EQ(loaded.max_connections, 1000);
    // With nothing to write, the save removes the file of the earlier save; left behind, it would
    // bring back 1000 at the next load.
    ASSERT_TRUE(save_connection_limits(ConnectionLimits{}));
    EXPECT_FALSE(file_exists(kConnectionLimitsFile));
}

TEST(ConnectionLimits, EveryKeyIsFoundByItsName) {
    ASSERT_EQ(connection_limit_keys().size(), 4u);
    for (const ConnectionLimitKey& key : connection_limit_keys()) {
        // The addresses are compared, so the lookup has to return the entry of the table itself
        // and not a copy.
        EXPECT_EQ(find_connection_limit_key(key.name), &key);
        // key.field is a pointer to a member, so this reads the default of that key's limit, which
        // must lie within the key's own range.
        EXPECT_LE(key.min, ConnectionLimits{}.*(key.field));
        EXPECT_GE(key.max, ConnectionLimits{}.*(key.field));
    }
    EXPECT_EQ(find_connection_limit_key("http_port"), nullptr);
}

}  // namespace
}  // namespace qavo

#include "pages/recipient_check.h"

#include <gtest/gtest.h>

namespace qavo {
namespace {

TEST(RecipientCheck, Table) {
    struct Case {
        const char* to;
        const char* cc;
        const char* bcc;
        RecipientCheck result;
    };
    const Case cases[] = {
        {"hanako@example.jp", "", "", RecipientCheck::passed},
        {"", "", "", RecipientCheck::to_empty},
        {"", "cc@example.jp", "", RecipientCheck::to_empty},
        {nullptr, nullptr, nullptr, RecipientCheck::to_empty},
        {"Hanako <hanako@example.jp>, jiro@example.jp", "saburo@example.jp", "boss@example.jp",
         RecipientCheck::passed},
        {"花子 <hanako@example.jp>", "", "", RecipientCheck::passed},
        {"taro", "", "", RecipientCheck::passed},  // a local name
        {"a@b", "", "", RecipientCheck::bad_address},  // "@" without a later "."
        {"a@b.c#d", "", "", RecipientCheck::passed},  // nothing after that "." is looked at
        {"a#@b.c", "", "", RecipientCheck::bad_address},
        {"hanako@example.jp", "bad#x@example.jp", "", RecipientCheck::bad_address},
        {"hanako@example.jp", "", "x@y", RecipientCheck::bad_address},
        {"hanako@example.jp,,", ",", "", RecipientCheck::passed},  // empty entries skipped
        {"hanako@example.jp", "山田@example.jp", "", RecipientCheck::bad_address},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_recipients(c.to, c.cc, c.bcc), c.result)
            << (c.to ? c.to : "(null)") << " | " << (c.cc ? c.cc : "") << " | " << (c.bcc ? c.bcc : "");
    }
}

}  // namespace
}  // namespace qavo

/*
 * Checks how a reply is prepared from the headers of the answered mail: the address it goes to,
 * its subject, and the list for a reply to all. Results go into fixed-size texts passed in by the
 * caller and are read through view. HeaderAddresses cuts a header at commas and hands out one bare
 * address after another.
 */
#include "page_kit/reply_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qavo {
namespace {

TEST(ReplyAddressTest, TakesTheAddressToAnswer) {
    struct Case {
        const char* reply_to;
        const char* from;
        const char* expected;
    };
    const Case cases[] = {
        {"", "Taro Yamada <taro@example.jp>", "taro@example.jp"},
        {"", "taro@example.jp (Taro Yamada)", "taro@example.jp"},
        {"", "taro@example.jp", "taro@example.jp"},
        {"list@example.jp", "Taro <taro@example.jp>", "list@example.jp"},
        {"Reply <reply@example.jp>", "taro@example.jp", "reply@example.jp"},
        {"", "", ""},
        // Leading blanks and "(" go; the address ends at a blank or "(".
        {"", "  (taro@example.jp) x", "taro@example.jp)"},
        {"", " taro@example.jp next", "taro@example.jp"},
        // The last "<" counts; the address ends at ">" or a blank.
        {"", "\"a <b>\" <taro@example.jp>", "taro@example.jp"},
        {"", "Taro <taro@example.jp", "taro@example.jp"},
        {"", "Taro < taro@example.jp>", ""},
        // A name in Japanese before the address.
        {"", "山田 太郎 <taro@example.jp>", "taro@example.jp"},
    };
    for (const Case& c : cases) {
        ReplyText address;
        reply_address(c.reply_to, c.from, address);
        EXPECT_EQ(address.view(), c.expected) << "Reply-To: " << c.reply_to << " From: " << c.from;
    }
}

TEST(ReplySubjectTest, MakesTheSubjectOfTheAnswer) {
    struct Case {
        const char* subject;
        const char* expected;
    };
    // First a closed tag in front goes, then blanks and tabs, then "Re: " is added unless "Re:"
    // stands there in upper or lower case. "[ml:123] Re: hello" thus becomes "Re: hello" with no
    // second mark. An empty subject stays empty, but "[ml]" gives "Re: ".
    const Case cases[] = {
        {"", ""},
        {"hello", "Re: hello"},
        {"Re: hello", "Re: hello"},
        {"RE: hello", "RE: hello"},
        {"rE:hello", "rE:hello"},
        {"Re hello", "Re: Re hello"},
        {"[ml:123] Re: hello", "Re: hello"},
        {"[ml:123] hello", "Re: hello"},
        {"[ml]\t \thello", "Re: hello"},
        {"  hello", "Re: hello"},
        {"[ml]", "Re: "},
        // A "[" that is never closed is no tag.
        {"[draft hello", "Re: [draft hello"},
        // Only the first "]" closes the tag.
        {"[a] [b] hello", "Re: [b] hello"},
        // "‐" is 0x81 0x5D: its trail byte is the byte of "]".
        {"[‐ tag] x", "Re: x"},
        {"[ml‐] ‐x", "Re: ‐x"},
        {"件名", "Re: 件名"},
    };
    for (const Case& c : cases) {
        ReplyText subject;
        reply_subject(c.subject, subject);
        EXPECT_EQ(subject.view(), c.expected) << c.subject;
    }
}

TEST(ReplySubjectTest, IsCutToTheSlot) {
    std::string long_subject(299, 'x');
    ReplyText subject;
    // The mark takes 4 of the 299 characters, so 295 of the 299 x remain and the last four are
    // cut.
    reply_subject(long_subject, subject);
    EXPECT_EQ(subject.size(), 299u);
    EXPECT_EQ(subject.view().substr(0, 5), "Re: x");
}

std::vector<std::string> addresses_of(const char* list) {
    std::vector<std::string> found;
    ReplyText address;
    // The same address text is filled again by the following next, so a copy is stored before that
    // call.
    for (HeaderAddresses addresses(list); addresses.next(address);) found.emplace_back(address.view());
    return found;
}

TEST(HeaderAddressesTest, SplitsAtCommasAndSkipsEmptyPieces) {
    using List = std::vector<std::string>;
    EXPECT_EQ(addresses_of(""), List{});
    EXPECT_EQ(addresses_of("a@x.jp"), List{"a@x.jp"});
    // Five pieces, two of them empty, give three addresses. The parentheses keep the macro from
    // splitting the list at its commas.
    EXPECT_EQ(addresses_of("A <a@x.jp>, b@x.jp (B),,c@x.jp,"), (List{"a@x.jp", "b@x.jp", "c@x.jp"}));
    EXPECT_EQ(addresses_of(" , ,"), List{});
    EXPECT_EQ(addresses_of("山田 <yamada@x.jp>,local"), (List{"yamada@x.jp", "local"}));
}

TEST(ReplyAllTest, AddsAnybodyOnlyForOtherRecipients) {
    struct Case {
        const char* to;
        const char* cc;
        const char* from;
        bool expected;
    };
    const char* own = "me@example.jp";
    const Case cases[] = {
        {"me@example.jp", "", "Taro <taro@example.jp>", false},
        {"Me <ME@Example.JP>", "", "taro@example.jp", false},
        // The sender in To is no one new; in Cc it is.
        {"me@example.jp, taro@example.jp", "", "Taro <taro@example.jp>", false},
        {"me@example.jp, TARO@example.jp", "", "taro@example.jp", false},
        {"me@example.jp", "taro@example.jp", "Taro <taro@example.jp>", true},
        {"me@example.jp", "hanako@example.jp", "taro@example.jp", true},
        {"me@example.jp, hanako@example.jp", "", "taro@example.jp", true},
        {"me@example.jp,", ",", "taro@example.jp", false},
        {"", "me@example.jp", "taro@example.jp", false},
        // A comma in the sender's name does not hide the sender's address.
        {"me@example.jp, taro@example.jp", "", "Yamada, Taro <taro@example.jp>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply_all_adds_anybody(c.to, c.cc, c.from, own), c.expected)
            << "To: " << c.to << " Cc: " << c.cc << " From: " << c.from;
    }
}

TEST(ReplyAllTest, ListsToThenCcWithoutTheUser) {
    struct Case {
        const char* to;
        const char* cc;
        const char* expected;
    };
    const char* own = "me@example.jp";
    const Case cases[] = {
        {"me@example.jp", "", ""},
        {"Me <me@example.jp>, Taro <taro@example.jp>", "hanako@example.jp (H), ME@EXAMPLE.JP",
         "taro@example.jp,hanako@example.jp"},
        {"", "b@x.jp,,a@x.jp", "b@x.jp,a@x.jp"},
        {"a@x.jp, a@x.jp", "a@x.jp", "a@x.jp,a@x.jp,a@x.jp"},
    };
    // The user's address is left out whatever its case, and repeated addresses stay. No sender is
    // passed in, so the sender is listed too.
    for (const Case& c : cases) {
        ReplyAllText list;
        reply_all_list(c.to, c.cc, own, list);
        EXPECT_EQ(list.view(), c.expected) << "To: " << c.to << " Cc: " << c.cc;
    }
}

TEST(ReplyAllTest, FullHeadersFitTheList) {
    // Two full header slots of addresses: every address fits whole.
    std::string to;
    while (to.size() + 8 <= 299) to += to.empty() ? "a@b.jp" : ",a@b.jp";
    // The first address adds 6 characters and each further one 7. At 286 one more still fits, at
    // 293 the loop stops, so a header holds 42 addresses, and both with the comma between them
    // make 587 characters.
    std::string cc = to;
    ReplyAllText list;
    reply_all_list(to, cc, "me@example.jp", list);
    EXPECT_EQ(list.view(), to + "," + cc);
}

}  // namespace
}  // namespace qavo

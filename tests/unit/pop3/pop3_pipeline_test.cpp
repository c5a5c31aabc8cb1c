// Pipelined TOPs and DELEs against the fake server: the same pages and the
// same outcome as a server that cannot pipeline, with the commands sent
// ahead of their answers only when CAPA names PIPELINING.
#include "pop3/pop3_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/user_record.h"
#include "mail/mail_list_cache.h"
#include "unit/support/pop3_fixture.h"

namespace qavo {
namespace {

using Commands = std::vector<std::string>;

const std::vector<std::string> kPipelining = {"TOP", "UIDL", "PIPELINING"};

class Pop3PipelineTest : public Pop3Fixture {
protected:
    Pop3PipelineTest() {
        for (int id = 2; id <= 30; ++id) {
            server.add_simple(id, "mail " + std::to_string(id));
        }
    }
    // The first list (an empty cache), and the commands that made it.
    std::string first_list(const std::vector<std::string>& capabilities) {
        discard_list_cache(user);
        server.capabilities = capabilities;
        server.forget_commands();
        return list();
    }
};

// The page with its list time (the second it was made) left out.
std::string timeless(const std::string& page) {
    std::string out = page;
    const std::string mark = "\" name=\"list_time\"";
    std::size_t end = out.find(mark);
    std::size_t start = end == std::string::npos ? end : out.rfind("value=\"", end);
    if (start != std::string::npos) {
        out.erase(start + 7, end - start - 7);
    }
    return out;
}

TEST(Pop3PipelineCapability, OnlyANamedPipeliningCounts) {
    const struct {
        std::vector<std::string> answer;
        Pop3Pipeline::Capability capability;
    } cases[] = {
        {{"+OK", "TOP", "UIDL", "PIPELINING", "."}, Pop3Pipeline::Capability::present},
        {{"+OK Capability list follows", "pipelining", "."}, Pop3Pipeline::Capability::present},
        {{"+OK", "TOP", "SASL PLAIN", "."}, Pop3Pipeline::Capability::absent},
        {{"+OK", "PIPELININGX", "X-PIPELINING", "."}, Pop3Pipeline::Capability::absent},
        {{"-ERR Unknown command."}, Pop3Pipeline::Capability::absent},
    };
    for (const auto& c : cases) {
        Pop3Pipeline pipeline;
        bool ended = false;
        for (const std::string& line : c.answer) {
            // What ask() sets up before the answer comes.
            EXPECT_FALSE(ended) << line;
            ended = pipeline.take_capability_line(line);
        }
        EXPECT_TRUE(ended) << c.answer.back();
        EXPECT_EQ(pipeline.capability() == Pop3Pipeline::Capability::present,
                  c.capability == Pop3Pipeline::Capability::present)
            << c.answer[1];
        EXPECT_EQ(pipeline.window(), c.capability == Pop3Pipeline::Capability::present ? kPipelineWindow : 1u);
    }
}

TEST_F(Pop3PipelineTest, TheFirstListIsTheSamePageWithTopsSentAhead) {
    server.pause_before_answer_ms = 20;
    std::string plain = first_list({});
    Commands plain_commands = server.commands();
    EXPECT_EQ(server.most_commands_waiting(), 0);  // CAPA refused: one command at a time

    std::string pipelined = first_list(kPipelining);
    EXPECT_EQ(timeless(pipelined), timeless(plain));
    EXPECT_EQ(server.commands(), plain_commands);  // the same commands in the same order
    // While TOP 1 is answered the others of the window wait (30 entries in all).
    EXPECT_GE(server.most_commands_waiting(), std::min(static_cast<int>(kPipelineWindow), 30) - 1);
    EXPECT_EQ(list_cache_count(user), 30u);
}

// A listing made anew asks CAPA before LIST. With pipelining the first
// TOPs go out with LIST and wait behind it; without, LIST goes alone. After
// deletions the numbers have gaps, so no TOP goes out before the listing
// says which messages there are.
TEST_F(Pop3PipelineTest, TheFirstTopsGoOutWithListOnlyWhileTheNumbersRunFromOne) {
    server.pause_before_answer_ms = 20;
    std::string pipelined = first_list(kPipelining);
    Commands sent = server.commands();
    EXPECT_EQ(Commands(sent.begin() + 2, sent.begin() + 5), (Commands{"STAT", "CAPA", "LIST"}));
    EXPECT_EQ(sent[5], "TOP 1 0");
    // The TOPs of all 30 messages and QUIT behind the last of them.
    EXPECT_EQ(server.waiting_behind("LIST"), 31);
    EXPECT_EQ(sent.back(), "QUIT");
    EXPECT_EQ(server.count_of("QUIT"), 1);
    std::string plain = first_list({});
    EXPECT_EQ(server.waiting_behind("LIST"), 0);
    EXPECT_EQ(server.waiting_behind("TOP 30 0"), 0);
    EXPECT_EQ(timeless(pipelined), timeless(plain));

    discard_list_cache(user);
    server.capabilities = kPipelining;
    server.forget_commands();
    std::string page = run(request_state::delete_then_list, 0, "2,3,");
    EXPECT_EQ(server.waiting_behind("LIST"), 0);
    EXPECT_EQ(server.count_of("TOP 2 "), 0);
    EXPECT_NE(page.find(simple_row(1, 1, "first")), std::string::npos);
    EXPECT_NE(page.find(simple_row(2, 4, "mail 4")), std::string::npos);
    EXPECT_EQ(list_cache_count(user), 28u);
}

// More messages than the window: the TOPs go out as answers come in, and
// QUIT once, behind the last one.
TEST_F(Pop3PipelineTest, AListLongerThanTheWindowSendsQuitOnceBehindTheLastTop) {
    const int messages = static_cast<int>(kPipelineWindow) + 44;
    for (int id = 31; id <= messages; ++id) {
        server.add_simple(id, "mail " + std::to_string(id));
    }
    std::string page = first_list(kPipelining);
    Commands sent = server.commands();
    EXPECT_EQ(server.count_of("TOP "), messages);
    EXPECT_EQ(server.count_of("QUIT"), 1);
    EXPECT_EQ(sent.back(), "QUIT");
    EXPECT_EQ(sent[sent.size() - 2], "TOP " + std::to_string(messages) + " 0");
    std::string last = std::to_string(messages);
    EXPECT_NE(page.find(simple_row(messages, messages, "mail " + last)), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - (list_foot() + page_end()).size()), list_foot() + page_end());
}

// A server whose LIST does not begin with messages 1, 2, ... in order (it
// leaves out one that STAT counted, or lists them last first), while the
// TOPs for them went out with LIST: the page ends without rows and the
// session ends; no answer is taken for another message's row.
TEST_F(Pop3PipelineTest, AListingThatBreaksTheNumbersOfTheTopsAheadEndsThePage) {
    const struct {
        int left_out;
        bool reversed;
    } cases[] = {{3, false}, {0, true}, {1, false}};
    for (const auto& c : cases) {
        server.left_out_of_list = c.left_out;
        server.list_reversed = c.reversed;
        std::string page = first_list(kPipelining);
        EXPECT_EQ(page.find("<input type=checkbox"), std::string::npos) << c.left_out << c.reversed;
        EXPECT_EQ(page.substr(page.size() - page_end().size()), page_end());
        server.left_out_of_list = 0;
        server.list_reversed = false;
        std::string again = first_list(kPipelining);
        EXPECT_NE(again.find(simple_row(30, 30, "mail 30")), std::string::npos);
    }
}

TEST_F(Pop3PipelineTest, WithoutPipeliningInTheAnswerNothingIsSentAhead) {
    server.pause_before_answer_ms = 20;
    std::string plain = first_list({});
    std::string page = first_list({"TOP", "UIDL", "SASL PLAIN"});
    EXPECT_EQ(timeless(page), timeless(plain));
    EXPECT_EQ(server.most_commands_waiting(), 0);
}

// Inside a TOP reply every line is the mail's, even one that begins like
// the server's answers; the rows after it follow, with pipelining and
// without.
TEST_F(Pop3PipelineTest, HeaderLinesLikeAnswersAreTheMailsOwn) {
    server.add_simple(31, "looks like answers", "X-Note: a\r\n-ERR not an answer\r\n+OK nor this");
    server.add_simple(32, "the mail after");
    std::string plain = first_list({});
    std::string pipelined = first_list(kPipelining);
    EXPECT_EQ(timeless(pipelined), timeless(plain));
    EXPECT_NE(plain.find(simple_row(31, 31, "looks like answers") + simple_row(32, 32, "the mail after")),
              std::string::npos);
    EXPECT_EQ(plain.find("not an answer"), std::string::npos);
    EXPECT_EQ(list_cache_count(user), 32u);
}

TEST_F(Pop3PipelineTest, ARefusedTopInTheMiddleIsTheSameErrorPage) {
    server.refusals["TOP 12 "] = "-ERR no top";
    std::string plain = first_list({});
    Commands plain_commands = server.commands();
    std::string pipelined = first_list(kPipelining);
    EXPECT_EQ(timeless(pipelined), timeless(plain));
    EXPECT_NE(pipelined.find("no top"), std::string::npos);
    // The TOPs sent ahead of the refusal were sent; the rows after it are not shown.
    Commands sent = server.commands();
    EXPECT_EQ(Commands(sent.begin(), sent.begin() + 16), Commands(plain_commands.begin(), plain_commands.begin() + 16));
    EXPECT_EQ(pipelined.find(simple_row(12, 12, "mail 12")), std::string::npos);
}

TEST_F(Pop3PipelineTest, TopsSentAheadButNeverAnsweredAreAskedForOnTheNextVisit) {
    server.refusals["TOP 5 "] = "-ERR no top";
    first_list(kPipelining);  // TOPs after 5 went out ahead; the session ended at 5
    server.clear_refusals();
    server.forget_commands();
    std::string page = list();
    Commands expected_tops;
    for (int n = 5; n <= 30; ++n) expected_tops.push_back("TOP " + std::to_string(n) + " 0");
    // The first session's TOPs sent ahead may still reach the fake server
    // after it left: count those of the last session only.
    Commands all = server.commands();
    auto last_login = std::find(all.rbegin(), all.rend(), "USER taro");
    Commands tops;
    for (auto c = last_login.base(); c != all.end(); ++c) {
        if (c->rfind("TOP ", 0) == 0) tops.push_back(*c);
    }
    EXPECT_EQ(tops, expected_tops);
    for (int n = 5; n <= 30; ++n) {
        EXPECT_NE(page.find(simple_row(n, n, "mail " + std::to_string(n))), std::string::npos) << n;
    }
}

TEST_F(Pop3PipelineTest, DeletionsGoOutAheadAndDeleteTheSameMessages) {
    first_list(kPipelining);  // the cache of 30
    std::string deletions;
    for (int n = 2; n <= 29; n += 2) deletions += std::to_string(n) + ",";
    server.capabilities = kPipelining;
    server.pause_before_answer_ms = 20;
    server.forget_commands();
    std::string page = run(request_state::delete_then_list, 0, deletions);
    EXPECT_GE(server.most_commands_waiting(), std::min(static_cast<int>(kPipelineWindow), 14) - 1);
    EXPECT_EQ(server.count_of("DELE "), 14);
    EXPECT_EQ(server.message_count(), 16u);
    EXPECT_EQ(list_cache_count(user), 16u);
    EXPECT_EQ(page.find(simple_row(2, 2, "mail 2")), std::string::npos);
    EXPECT_NE(page.find(simple_row(2, 3, "mail 3")), std::string::npos);
    Commands sent = server.commands();
    EXPECT_EQ(sent[2], "CAPA");
    EXPECT_EQ(sent[3], "DELE 2");
    EXPECT_EQ(sent[17], "STAT");  // after the last DELE
}

TEST_F(Pop3PipelineTest, ARefusedDeletionInTheMiddleLeavesWhatItLeavesWithoutPipelining) {
    std::string deletions;
    for (int n = 2; n <= 29; n += 2) deletions += std::to_string(n) + ",";
    server.refusals["DELE 8"] = "-ERR Message is already deleted.";
    struct Run {
        std::string page;
        std::vector<std::string> left;
    };
    const std::vector<std::string> original = server.messages;
    auto delete_with = [&](const std::vector<std::string>& capabilities) {
        server.messages = original;
        first_list(capabilities);
        server.forget_commands();
        Run r;
        r.page = run(request_state::delete_then_list, 0, deletions);
        r.left = server.messages;
        return r;
    };
    const Run runs[2] = {delete_with({}), delete_with(kPipelining)};
    EXPECT_EQ(timeless(runs[1].page), timeless(runs[0].page));
    EXPECT_NE(runs[1].page.find("already deleted"), std::string::npos);
    EXPECT_EQ(runs[1].left, runs[0].left);  // 2, 4 and 6 are gone, nothing else
    EXPECT_EQ(runs[1].left.size(), original.size() - 3);
    EXPECT_EQ(server.count_of("RSET"), 1);
}

}  // namespace
}  // namespace qavo

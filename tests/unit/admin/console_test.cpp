/*
 * Covers the parser that sorts command words into options with values, switches and operands, and
 * the console reader that takes answers line by line from a stream. The reader is given temporary
 * files for its input and its record, so it runs as it would with redirected input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "admin/cli_options.h"
#include "admin/console_input.h"

namespace qavo {
namespace {

TEST(CliOptions, ReadsValuesSwitchesAndOperands) {
    CliOptions options;
    // "--name" takes the next word and "--cc=on" is split at the equals sign. The bare "--" is
    // dropped and ends the options, so "--not-an-option" after it is an operand, as is a lone "-".
    ASSERT_TRUE(options.parse({"taro", "--name", "Taro", "--cc=on", "--yes", "--", "--not-an-option", "-"},
                              {"--name", "--cc"}, {"--yes"}));
    EXPECT_EQ(options.value("--name"), "Taro");
    EXPECT_EQ(options.value("--cc"), "on");
    EXPECT_TRUE(options.on("--yes"));
    EXPECT_FALSE(options.has("--bcc"));
    EXPECT_EQ(options.operands(), (std::vector<std::string>{"taro", "--not-an-option", "-"}));

    CliOptions empty_value;
    // An empty word still counts as a value, and "-" is accepted as one although it begins with a
    // dash.
    ASSERT_TRUE(empty_value.parse({"--name", "", "--password", "-"}, {"--name", "--password"}, {}));
    EXPECT_EQ(empty_value.value("--name"), "");
    EXPECT_EQ(empty_value.value("--password"), "-");
}

TEST(CliOptions, RefusesUnknownOptionsAndMissingValues) {
    // In turn: a shortened name is not completed, a value is missing at the end, a switch is given
    // a value, and a name is in neither list.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--nam", "x"}, {"--name"}, {"--yes=1"}, {"--bogus"}}) {
        CliOptions options;
        EXPECT_FALSE(options.parse(words, {"--name"}, {"--yes"})) << words[0];
    }
}

TEST(ConsoleInput, ReadsOneAnswerPerLineFromAFileAndRecordsQuestions) {
    std::FILE* input = std::tmpfile();
    std::FILE* record = std::tmpfile();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(record, nullptr);
    // The four lines end in CR LF, in LF, in LF with no text, and at the end of the file without a
    // newline. Each must come back without its line ending.
    std::fputs("first\r\nsecret\n\nlast", input);
    std::rewind(input);
    ConsoleInput console(input, record);
    EXPECT_FALSE(console.interactive());
    std::string line;
    ASSERT_TRUE(console.read_line("Delete? ", line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(console.read_secret("Password: ", line));
    EXPECT_EQ(line, "secret");
    ASSERT_TRUE(console.read_line("Empty? ", line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(console.read_line("Last? ", line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(console.read_line("More? ", line));

    // A stream that was written to must be repositioned before it is read, so the rewind is needed
    // for more than going back to the start.
    std::rewind(record);
    char buffer[256] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, record);
    // Questions and answers are kept; the secret is neither prompted for nor written.
    EXPECT_EQ(std::string(buffer, n), "Delete? first\nEmpty? \nLast? last\nMore? \n");
    std::fclose(input);
    std::fclose(record);
}

}  // namespace
}  // namespace qavo

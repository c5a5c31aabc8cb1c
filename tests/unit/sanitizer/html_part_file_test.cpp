/*
 * Shows HTML mail parts from real files in a temporary directory and checks the markup written,
 * the result, and whether the file is still there. The tests prepare path_, call show(), which
 * sends the page through an escaping sink into out_, and then look at out_. A part that could be
 * opened is deleted even if it is too large to show, while one that cannot be opened stays. out_
 * gathers text across calls, so a test that shows twice clears it in between.
 */
#include "sanitizer/html_part_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/byte_sink.h"
#include "platform/files.h"

namespace qavo {
namespace {

class HtmlPartFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qavo-html-part-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/part.html";
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    HtmlPartResult show(const ShiftJisConversion& conversion = {}) {
        EscapingHtmlSink sink(out_);
        return show_html_part_file(path_, MailLinks{"taro", "?lang=eng"}, sink, conversion);
    }

    std::string dir_;
    std::string path_;
    StringSink out_;
};

TEST_F(HtmlPartFile, ShowsThePartAndDeletesTheFile) {
    ASSERT_TRUE(replace_file(path_, "<p>Hello <img src=\"cid:logo\"></p><script>x</script>"));
    EXPECT_EQ(show(), HtmlPartResult::shown);
    EXPECT_NE(out_.text.find("<p>Hello <img src=\"/mail/~taro/logo?lang=eng\""), std::string::npos);
    // The script element is not dropped but shown as text, its tags written as entities.
    EXPECT_NE(out_.text.find("</p>&lt;script&gt;x&lt;/script&gt;</div>"), std::string::npos);
    EXPECT_FALSE(file_exists(path_));
}

TEST_F(HtmlPartFile, ConvertsThePartToShiftJisBeforeItIsRead) {
    // A JIS-like text whose raw bytes hold a "<" that is no tag: the
    // conversion runs first, and only what it gives is read as HTML.
    ASSERT_TRUE(replace_file(path_, "RAW<script>"));
    // The conversion keeps the first three bytes and drops the raw "<script>", so a trace of that
    // tag in the output would mean the raw text had been read.
    EXPECT_EQ(show([](std::string_view raw) { return std::string(raw.substr(0, 3)) + "<b>ok</b>"; }),
              HtmlPartResult::shown);
    EXPECT_NE(out_.text.find(">RAW<b>ok</b></div>"), std::string::npos);
}

TEST_F(HtmlPartFile, AnEmptyPartShowsOnlyItsHolder) {
    ASSERT_TRUE(replace_file(path_, ""));
    EXPECT_EQ(show(), HtmlPartResult::shown);
    EXPECT_EQ(out_.text.substr(out_.text.size() - 8), "\"></div>");
    EXPECT_FALSE(file_exists(path_));
}

TEST_F(HtmlPartFile, AFileThatCannotBeOpenedWritesNothingAndStays) {
    ASSERT_TRUE(replace_file(path_, "<p>x</p>"));
    ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
    bool root = ::geteuid() == 0;  // root opens it all the same
    HtmlPartResult result = show();
    if (!root) {
        EXPECT_EQ(result, HtmlPartResult::not_opened);
        EXPECT_EQ(out_.text, "");
        EXPECT_TRUE(file_exists(path_));
    }
    path_ = dir_ + "/missing.html";
    out_.text.clear();
    EXPECT_EQ(show(), HtmlPartResult::not_opened);
    EXPECT_EQ(out_.text, "");
}

TEST_F(HtmlPartFile, APartTooLargeForABufferIsDeletedUnshown) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit is enough for no_memory.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxHtmlPartBytes) + 1), 0);  // sparse: takes no room
    ::close(fd);
    EXPECT_EQ(show(), HtmlPartResult::no_memory);
    EXPECT_EQ(out_.text, "");
    EXPECT_FALSE(file_exists(path_));
}

}  // namespace
}  // namespace qavo

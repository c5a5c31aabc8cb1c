#include "message_view/html_output_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "common/byte_sink.h"

namespace qavo {
namespace {

std::string through_output_buffer(std::string_view html, bool blank_runs_as_nbsp = false) {
    StringSink out;
    OutputBuffer buffer;
    buffer.attach_sink(&out);
    WriteContext context;
    context.blank_runs_as_nbsp = blank_runs_as_nbsp;
    context.link_suffix = "?lang=eng";
    OutputBufferHtmlSink sink(buffer, context);
    sanitize_html_mail(html, MailLinks{"taro", "?lang=eng"}, sink);
    std::size_t start = out.text.find('>') + 1;
    return out.text.substr(start, out.text.size() - start - 6);
}

TEST(OutputBufferHtmlSink, WritesHtmlPlainAndTheRestEscaped) {
    EXPECT_EQ(through_output_buffer("<p>表ソ</p><script>a  <b>&</script>"),
              "<p>表ソ</p>&lt;script&gt;a  &lt;b&gt;&amp;&lt;/script&gt;");
    EXPECT_EQ(through_output_buffer("<script>a  b", true), "&lt;script&gt;a &nbsp;b");
}

TEST(OutputBufferHtmlSink, ControlBytesOfTheMailCannotSwitchTheBufferCodes) {
    using namespace std::string_literals;
    // ESC $ B would make the buffer read the following bytes as JIS pairs,
    // swallowing the quotes and ">" of the tags after it.
    EXPECT_EQ(through_output_buffer("<b title=\"\x1B$B\">x</b>\x0E<i>y</i>"s),
              "<b title=\"$B\">x</b><i>y</i>");
}

TEST(OutputBufferHtmlSink, HalfWidthKatakanaIsWidenedAsInAllMailText) {
    EXPECT_EQ(through_output_buffer("<b>ｶﾞ</b>"), "<b>ガ</b>");
}

TEST(OutputBufferHtmlSink, AnEscapedRunEndsBeforeTheHtmlAfterIt) {
    // The katakana inside the element is not voiced by the mark after it.
    EXPECT_EQ(through_output_buffer("<xmp>ｶ</xmp>ﾞ<b>x</b>"), "<!-- xmp -->カﾞ<b>x</b>");
}

}  // namespace
}  // namespace qavo

// The CSS style writer on its own: component values read by the tokenizer
// are written anew below the scope selector, in ASCII, without what could
// load code, leave the mail's box or read the page's URLs.
#include "sanitizer/css_style_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "sanitizer/css_tokenizer.h"

namespace qavo {
namespace {

CssPolicy test_policy() {
    CssPolicy policy;
    policy.scope_selector = ".m";
    policy.url_filter = [](std::string& url) {
        if (url.rfind("javascript:", 0) == 0) return false;
        url = "/image?" + url;
        return true;
    };
    return policy;
}

std::string sheet(std::string_view text) { return write_style_sheet(parse_css(text), test_policy()); }
std::string declarations(std::string_view text) {
    return write_style_declarations(parse_css(text), test_policy());
}

TEST(CssStyleWriter, EverySelectorGoesBelowTheScope) {
    EXPECT_EQ(sheet("p{color:red}"), ".m p{color:red;}\r\n");
    EXPECT_EQ(sheet("p,div>a{color:red}"), ".m p,.m div>a{color:red;}\r\n");
    EXPECT_EQ(sheet("p{ color : red ; }"), ".m p{color:red;}\r\n");
}

TEST(CssStyleWriter, DeclarationsThatLeaveTheBoxOrRunCodeAreDropped) {
    EXPECT_EQ(sheet("p{color:red;position:fixed;left:0}"), ".m p{color:red;left:0;}\r\n");
    EXPECT_EQ(declarations("position:relative"), "position:relative;");
    EXPECT_EQ(declarations("color:red; behavior:url(x)"), "color:red;");
    EXPECT_EQ(declarations("-moz-binding:url(x);margin:0"), "margin:0;");
    EXPECT_EQ(sheet("p{width:expression(alert(1))}"), "");
}

TEST(CssStyleWriter, UrlsPassTheFilter) {
    EXPECT_EQ(sheet("p{background:url(a.png)}"), ".m p{background:url(\"/image?a.png\");}\r\n");
    EXPECT_EQ(sheet("p{background:url(javascript:alert(1))}"), "");
}

TEST(CssStyleWriter, SelectorsOnUrlAttributesAreRefused) {
    EXPECT_EQ(sheet("a[href^=x]{color:red}"), "");
}

TEST(CssStyleWriter, AtRulesKeepOnlyTheirCheckedRules) {
    EXPECT_EQ(sheet("@import url(x.css);p{b:c}"), ".m p{b:c;}\r\n");
    EXPECT_EQ(sheet("@font-face{font-family:x}"), "");
    EXPECT_EQ(sheet("@media screen{p{color:blue}}"), "@media screen{\r\n.m p{color:blue;}\r\n}\r\n");
}

TEST(CssStyleWriter, WritesAsciiOnlyAndNamesThatReadBackTheSame) {
    EXPECT_EQ(sheet("p{content:\"あ\"}"), ".m p{content:\"\\3042 \";}\r\n");
    // A name that begins with a digit, and a unit that would read as an
    // exponent, stay escaped.
    EXPECT_EQ(sheet("\\31 a{x:y}"), ".m \\31 a{x:y;}\r\n");
    EXPECT_EQ(sheet("p{width:1\\65 3}"), ".m p{width:1\\65 3;}\r\n");
}

}  // namespace
}  // namespace qavo

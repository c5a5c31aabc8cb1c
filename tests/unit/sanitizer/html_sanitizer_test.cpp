/*
 * Feeds HTML mail to sanitize_html_mail and compares what reaches the sink with exact expected
 * text, so quoting, attribute order and the line breaks in style sheets are fixed as well. Most
 * tests pass a table of inputs through expect_cases to sanitize, which runs one mail into a fresh
 * sink and cuts off the surrounding element. Tests that look at that element, at the split between
 * HTML and text, or at very large input call sanitize_html_mail directly. No state is carried from
 * one input to the next.
 */
#include "sanitizer/html_sanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/byte_sink.h"

namespace qavo {
namespace {

// This is appended unchanged to the path of a rewritten image, so "cid:logo" becomes
// "/mail/~taro/logo?user=taro?check=42". The second "?" is part of the link format and must not be
// turned into "&".
constexpr std::string_view kSuffix = "?user=taro?check=42";

// The sanitised HTML without the element that holds it.
std::string sanitize(std::string_view html) {
    StringSink out;
    EscapingHtmlSink sink(out);
    sanitize_html_mail(html, MailLinks{"taro", kSuffix}, sink);
    const std::string& text = out.text;
    // The first ">" ends the holder's start tag, because none of its attribute values contains
    // that character.
    std::size_t start = text.find('>') + 1;
    // The 6 is the length of "</div>", the holder's end tag. For a mail "x" the substring starts
    // behind the opening tag and is one character long.
    return text.substr(start, text.size() - start - 6);
}

// Both members are C strings and end at the first zero byte, so inputs that contain one are passed
// to sanitize as std::string instead.
struct Case {
    const char* input;
    const char* expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the message
        // names the input that failed.
        EXPECT_EQ(sanitize(c.input), c.expected) << "input: " << c.input;
    }
}

// The mail leaves b, td, tr and table open; they are closed from the inside out, before the
// holder's own end tag. The tbody that the mail omits is written too. In the holder's style,
// position:relative with z-index:0 keeps the mail's stacking order to itself, and contain:paint
// clips what would be drawn outside.
TEST(HtmlSanitizer, HoldsTheMailInAClippingElementThatIsClosedAtTheEnd) {
    StringSink out;
    EscapingHtmlSink sink(out);
    sanitize_html_mail("<table><tr><td><b>open", MailLinks{"taro", kSuffix}, sink);
    EXPECT_EQ(out.text,
              "<div class=\"qavo-mail\" style=\"display:flow-root;position:relative;z-index:0;"
              "overflow:auto;contain:paint\"><table><tbody><tr><td><b>open</b></td></tr></tbody>"
              "</table></div>");
}

// References to parts of the mail are rewritten only where an image is loaded, in src and
// background; a link to "cid:x" just loses its href. Both the scheme and the element name match in
// any letter case.
TEST(HtmlSanitizer, RewritesCidImagesBaseAndCharset) {
    // A refused address removes only its attribute, so the img stays and still gets its
    // referrerpolicy. The base element becomes a comment, and the relative link after it loses its
    // href instead of resolving against the page that shows the mail. In a content value only the
    // charset name is replaced: quotes, blanks and later parameters such as "; x=y" stay.
    expect_cases({
        {"<IMG SRC=\"cid:part1.06090408@example.com\">",
         "<img src=\"/mail/~taro/part1.06090408@example.com?user=taro?check=42\" referrerpolicy=\"no-referrer\">"},
        {"<img src=CID:logo>", "<img src=\"/mail/~taro/logo?user=taro?check=42\" referrerpolicy=\"no-referrer\">"},
        {"<table background=\"cid:bg\"><tr><td background='cid:cell'>x</table>",
         "<table background=\"/mail/~taro/bg?user=taro?check=42\"><tbody><tr>"
         "<td background=\"/mail/~taro/cell?user=taro?check=42\">x</td></tr></tbody></table>"},
        // A Content-ID that would leave the attachment folder or carry a
        // query of its own is no file name.
        {"<img src=\"cid:../x\"><img src=\"cid:a?user=other\"><img src=\"cid:..\">",
         "<img referrerpolicy=\"no-referrer\"><img referrerpolicy=\"no-referrer\"><img referrerpolicy=\"no-referrer\">"},
        {"<a href=\"cid:x\">file</a>", "<a>file</a>"},
        {"<base href=\"http://example.com/\"><a href=\"x.html\">rel</a>",
         "<!-- base href=\"http://example.com/\" --><a>rel</a>"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-2022-JP\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">"},
        {"<meta charset=\"iso-2022-jp\">", "<meta charset=\"shift_jis\">"},
        {"<meta content=\"text/html; charset = 'iso-2022-jp'\" http-equiv=content-type>",
         "<meta content=\"text/html; charset = 'shift_jis'\" http-equiv=\"content-type\">"},
        // Any charset: the part was converted to Shift_JIS before.
        {"<meta charset=\"utf-8\">", "<meta charset=\"shift_jis\">"},
        {"<meta charset=gb2312>", "<meta charset=\"shift_jis\">"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252; x=y\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis; x=y\">"},
    });
}

// The first such start tag, in any letter case, ends HTML processing for good: the tag and
// everything after it are written as text, end tags included. Elements opened before it are still
// closed afterwards, which is why "<b>x<applet code=a>" ends in "</b>".
TEST(HtmlSanitizer, ScriptAppletAndObjectTurnTheRestIntoText) {
    // A slash after the name separates it from the attributes, so "<script/src=x>" counts as
    // script. A plaintext tag becomes a comment itself, and only what follows it turns into text.
    expect_cases({
        {"<p>before</p><script>alert(1)</script><p>after</p>",
         "<p>before</p>&lt;script&gt;alert(1)&lt;/script&gt;&lt;p&gt;after&lt;/p&gt;"},
        {"<SCRIPT SRC=x></SCRIPT>", "&lt;SCRIPT SRC=x&gt;&lt;/SCRIPT&gt;"},
        {"<script/src=x>", "&lt;script/src=x&gt;"},
        {"<b>x<applet code=a>", "<b>x&lt;applet code=a&gt;</b>"},
        {"<table><tr><td><object data=x>", "<table><tbody><tr><td>&lt;object data=x&gt;</td></tr></tbody></table>"},
        {"<svg><script>alert(1)</script></svg>", "<!-- svg -->&lt;script&gt;alert(1)&lt;/script&gt;&lt;/svg&gt;"},
        {"<plaintext><b>x</b>", "<!-- plaintext -->&lt;b&gt;x&lt;/b&gt;"},
    });
}

// The switch to text needs a start tag whose whole name matches. Attribute values, plain words, a
// stray "</script>" and the longer name "scriptx" leave the following markup working.
TEST(HtmlSanitizer, ScriptLettersOutsideAnElementNameTriggerNothing) {
    expect_cases({
        {"<p class=\"product-description\">Widget</p>", "<p class=\"product-description\">Widget</p>"},
        {"<a href=\"javascript:x()\">link</a><p>rest</p>", "<a>link</a><p>rest</p>"},
        {"<div title=\"<script>\">x</div>", "<div title=\"&lt;script&gt;\">x</div>"},
        {"</script><scriptx>x</scriptx><p>ok</p>", "<!-- scriptx -->x<p>ok</p>"},
        {"<p>JavaScript and the object model</p>", "<p>JavaScript and the object model</p>"},
    });
}

TEST(HtmlSanitizer, EscapedRestGoesToTheTextChannel) {
    // The flag records the channel: true for finished HTML, false for text that the sink still has
    // to escape.
    struct Recorder final : HtmlSink {
        void write_html(std::string_view html) override { parts.emplace_back(true, std::string(html)); }
        void write_escaped_text(std::string_view text) override { parts.emplace_back(false, std::string(text)); }
        std::vector<std::pair<bool, std::string>> parts;
    } recorder;
    sanitize_html_mail("<p>a</p><script>x & y</script>", MailLinks{"taro", kSuffix}, recorder);
    // All HTML before the script has to arrive in one write, as the holder's start tag and the
    // paragraph together form part 0. ASSERT stops the test here because the lines below index
    // into the vector.
    ASSERT_EQ(recorder.parts.size(), 3u);
    EXPECT_TRUE(recorder.parts[0].first);
    // The text arrives unescaped, with its bare "&" and "<". Escaping it in the sanitiser as well
    // would make the reader see "&amp;lt;" turn into "&lt;" instead of "<".
    EXPECT_EQ(recorder.parts[1], std::make_pair(false, std::string("<script>x & y</script>")));
    EXPECT_EQ(recorder.parts[2], std::make_pair(true, std::string("</div>")));
}

// A refused start tag is replaced by a comment holding its source, and its end tag disappears.
// What happens to the content depends on the element: that of iframe, noscript and title is
// dropped, that of textarea and xmp is written as escaped text, and that of form, button, select
// or dialog goes on as HTML.
TEST(HtmlSanitizer, NeutralisesFramesFormsEmbedsAndRefreshWhereTheyStand) {
    // A meta element needs more than one acceptable attribute: a charset does not save it when it
    // also carries name="referrer". Inside the comments a blank is put between neighbouring
    // hyphens, so "-->" becomes "- ->" and "---" becomes "- - -".
    expect_cases({
        {"<iframe src=\"http://evil.test/\"><b>fallback</b></iframe>after",
         "<!-- iframe src=\"http://evil.test/\" -->after"},
        {"<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
         "<!-- iframe srcdoc=\"<script>alert(1)</script>\" -->"},
        {"<frameset><frame src=x></frameset>", "<!-- frameset --><!-- frame src=x -->"},
        {"<embed src=\"x.swf\">", "<!-- embed src=\"x.swf\" -->"},
        {"<form action=\"http://evil.test/\" method=post><input name=p><button>Go</button></form>",
         "<!-- form action=\"http://evil.test/\" method=post --><!-- input name=p --><!-- button -->Go"},
        {"<button formaction=\"http://evil.test/\">x</button>", "<!-- button formaction=\"http://evil.test/\" -->x"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://evil.test/\">",
         "<!-- meta http-equiv=\"refresh\" content=\"0;url=http://evil.test/\" -->"},
        {"<meta http-equiv=\"Set-Cookie\" content=\"a=b\">", "<!-- meta http-equiv=\"Set-Cookie\" content=\"a=b\" -->"},
        {"<meta name=\"referrer\" content=\"unsafe-url\">", "<!-- meta name=\"referrer\" content=\"unsafe-url\" -->"},
        {"<meta charset=\"utf-8\" name=\"referrer\" content=\"unsafe-url\">",
         "<!-- meta charset=\"utf-8\" name=\"referrer\" content=\"unsafe-url\" -->"},
        {"<link rel=stylesheet href=\"http://evil.test/x.css\">", "<!-- link rel=stylesheet href=\"http://evil.test/x.css\" -->"},
        {"<math><mtext><b>x</b></mtext></math>", "<!-- math --><!-- mtext --><b>x</b>"},
        {"<noscript><img src=x onerror=alert(1)></noscript>after", "<!-- noscript -->after"},
        {"<template><b>t</b></template>", "<!-- template --><b>t</b>"},
        {"<html><head><title>News <b></title></head><body bgcolor=red>x</body></html>",
         "<!-- html --><!-- head --><!-- title --><!-- body bgcolor=red -->x"},
        {"<textarea><b>&amp;</b></textarea>", "<!-- textarea -->&lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"<xmp><i>x</i></xmp>", "<!-- xmp -->&lt;i&gt;x&lt;/i&gt;"},
        {"<dialog open>x</dialog><select><option>o</select>", "<!-- dialog open -->x<!-- select --><!-- option -->o"},
        // Nothing inside a comment we write can end it early.
        {"<iframe title=\"--><script>alert(1)</script>\">",
         "<!-- iframe title=\"- -><script>alert(1)</script>\" -->"},
        {"<embed a=\"---!>\">", "<!-- embed a=\"- - -!>\" -->"},
    });
}

// Covers attributes removed by name and URLs judged by their scheme. An element whose URL is
// refused is kept without that attribute, so its text stays readable.
TEST(HtmlSanitizer, DropsEventHandlersAndActiveUrls) {
    // An unquoted value runs on to a blank or ">", so in "<img/src=x/onerror=alert(1)>" the src is
    // "x/onerror=alert(1)", a relative address that is refused. After a closing quote the slash
    // does separate, and onerror is then an attribute of its own. Not only handlers go: ping,
    // download and popover are removed as well.
    expect_cases({
        {"<img src=\"http://x/i.png\" onerror=\"alert(1)\" ONLOAD=x>",
         "<img src=\"http://x/i.png\" referrerpolicy=\"no-referrer\">"},
        {"<img/src=x/onerror=alert(1)>", "<img referrerpolicy=\"no-referrer\">"},
        {"<img src=\"http://x/i\"/onerror=alert(1)>", "<img src=\"http://x/i\" referrerpolicy=\"no-referrer\">"},
        {"<body onload=alert(1)>", "<!-- body onload=alert(1) -->"},
        {"<div onmouseover='alert(1)' style=\"color:red\">x</div>", "<div style=\"color:red;\">x</div>"},
        {"<details open ontoggle=alert(1)>x</details>", "<details open=\"\">x</details>"},
        {"<a href=\"http://x/\" ping=\"http://evil.test/\" download>x</a>",
         "<a href=\"http://x/\" rel=\"noopener noreferrer\">x</a>"},
        {"<div popover id=p>x</div>", "<div id=\"p\">x</div>"},
    });
    // The scheme has to be judged after references are decoded and after the blanks and control
    // characters a browser ignores are taken out. "&#0000106avascript" shows decimal digits ending
    // at the "a" without a semicolon: 106 is "j", which gives "javascript". The last two entries
    // have no scheme at all and would lead to the server that shows the mail.
    const char* refused_links[] = {
        "javascript:alert(1)",
        " JaVaScRiPt:alert(1)",
        "jav&#x09;ascript:alert(1)",
        "jav&#9;ascript:alert(1)",
        "java\nscript:alert(1)",
        "java&NewLine;script:alert(1)",
        "javascript&colon;alert(1)",
        "&#106;avascript:alert(1)",
        "&#0000106avascript:alert(1)",
        "&#x6A;avascript:alert(1)",
        "&#1;javascript:alert(1)",
        "\x01javascript:alert(1)",
        "vbscript:msgbox(1)",
        "data:text/html;base64,PHNjcmlwdD4=",
        "file:///etc/passwd",
        "index.html?delete=1",
        "/mail/index.html",
    };
    for (const char* url : refused_links) {
        // The address is pasted in as it stands, so an entry added to the list must not contain a
        // double quote, which would end the value early.
        std::string html = std::string("<a href=\"") + url + "\">x</a>";
        EXPECT_EQ(sanitize(html), "<a>x</a>") << url;
    }
    using namespace std::string_literals;
    // The s suffix keeps the length, so the zero byte reaches the sanitiser in the middle of the
    // scheme name.
    EXPECT_EQ(sanitize("<a href=\"java\0script:alert(1)\">x</a>"s), "<a>x</a>");
    // A link gets its rel only when an href survives, as the bare "<a name=sec>" shows. The value
    // is written without the blanks around it. A data: image is accepted as PNG in img, but not as
    // SVG and not as the target of a link. Of the targets, "_blank" stays and "_top", which would
    // replace the whole page, is dropped.
    expect_cases({
        {"<a href=\"https://example.com/?a=1&amp;b=2\">x</a>",
         "<a href=\"https://example.com/?a=1&amp;b=2\" rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"mailto:info@example.com\">m</a>", "<a href=\"mailto:info@example.com\" rel=\"noopener noreferrer\">m</a>"},
        {"<a href=\"#sec\">s</a><a name=sec>t</a>", "<a href=\"#sec\" rel=\"noopener noreferrer\">s</a><a name=\"sec\">t</a>"},
        {"<a href=\"  http://x/\n \">x</a>", "<a href=\"http://x/\" rel=\"noopener noreferrer\">x</a>"},
        {"<img src=\"//cdn.example.com/a.png\">", "<img src=\"//cdn.example.com/a.png\" referrerpolicy=\"no-referrer\">"},
        {"<img src=\"data:image/png;base64,iVBORw0KGgo=\">",
         "<img src=\"data:image/png;base64,iVBORw0KGgo=\" referrerpolicy=\"no-referrer\">"},
        {"<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">", "<img referrerpolicy=\"no-referrer\">"},
        {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
        {"<a href=\"http://x/\" target=\"_blank\">b</a><a href=\"http://x/\" target=_top>t</a>",
         "<a href=\"http://x/\" target=\"_blank\" rel=\"noopener noreferrer\">b</a>"
         "<a href=\"http://x/\" rel=\"noopener noreferrer\">t</a>"},
    });
}

// The sanitiser and the browser must agree on where each tag, value and comment ends. If they
// differed, text taken for part of a value or comment here could be markup there.
TEST(HtmlSanitizer, ReadsTagsAsABrowserDoes) {
    // The first of two equal attributes decides even when it is refused: a browser would ignore
    // the second, so the sanitiser does not fall back to it. In HTML content "<![CDATA[" opens a
    // comment that ends at the next ">", here the one closing the img tag, and so "]]>" is left
    // over as text.
    expect_cases({
        // Repeated attributes: the first counts.
        {"<a href=\"javascript:x\" href=\"http://ok/\">x</a>", "<a>x</a>"},
        {"<a href=\"http://ok/\" href=\"javascript:x\">x</a>", "<a href=\"http://ok/\" rel=\"noopener noreferrer\">x</a>"},
        // A quote ends the value, whatever follows.
        {"<a href=\"http://x/\"onclick=alert(1)>x</a>", "<a href=\"http://x/\" rel=\"noopener noreferrer\">x</a>"},
        {"<div title='a\"b' class=c>x</div>", "<div title=\"a&quot;b\" class=\"c\">x</div>"},
        {"<div title=\">\" class=c>x</div>", "<div title=\"&gt;\" class=\"c\">x</div>"},
        {"<div title=a\"b>x</div>", "<div title=\"a&quot;b\">x</div>"},
        {"<div\ttitle\n=\fx>y</div>", "<div title=\"x\">y</div>"},
        {"<DIV CLASS=A>x</Div>", "<div class=\"A\">x</div>"},
        // A tag or value cut off by the end of the text is dropped, as browsers drop it.
        {"<b>x</b><img src=x onerror=alert(1)", "<b>x</b>"},
        {"<b>x</b><a href=\"http://x/>rest of the mail", "<b>x</b>"},
        {"a < b > c <3 <", "a &lt; b &gt; c &lt;3 &lt;"},
        // Comments, declarations and processing instructions as browsers end them.
        {"<!--><b>1</b>", "<b>1</b>"},
        {"<!---><b>2</b>", "<b>2</b>"},
        {"<!-- a --!><b>3</b>", "<b>3</b>"},
        {"<!-- <!-- x --><b>4</b>", "<b>4</b>"},
        {"<!-- a -- b --><b>5</b>", "<b>5</b>"},
        {"<?php echo 1; ?><b>6</b>", "<b>6</b>"},
        {"</ x><b>7</b></><b>8</b>", "<b>7</b><b>8</b>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD\"><b>9</b>", "<b>9</b>"},
        {"<![CDATA[<img src=x onerror=alert(1)>]]>", "]]&gt;"},
        {"<b>x</b><!-- never closed <script>alert(1)</script>", "<b>x</b>"},
        {"<!--[if mso]><table><tr><td><![endif]-->x", "x"},
    });
}

// Attribute values are decoded, checked and then written anew, so the output need not look like
// the input. Characters outside ASCII come out as hexadecimal references.
TEST(HtmlSanitizer, DecodesAndRewritesAttributeReferences) {
    // A named reference without its semicolon is not decoded in front of "=", which keeps
    // "&copy=2" in a query string intact. The number 128 is read as the Windows character and
    // becomes U+20AC; zero, the surrogate D800 and 110000, which lies above the last code point,
    // become U+FFFD. Character 27 is written as a reference, so no raw escape byte appears. "&#x;"
    // has no digits and stays text.
    expect_cases({
        {"<a title=\"&copy &copy; &eacute;&#x1F600; &foo; &lt;b&gt; &quot;&#39;\">t</a>",
         "<a title=\"&#xA9; &#xA9; &#xE9;&#x1F600; &amp;foo; &lt;b&gt; &quot;'\">t</a>"},
        {"<a href=\"http://x/?a=1&copy=2&lang=en\">q</a>",
         "<a href=\"http://x/?a=1&amp;copy=2&amp;lang=en\" rel=\"noopener noreferrer\">q</a>"},
        {"<div title=\"&#128;&#0;&#xD800;&#x110000;&#27;\">x</div>",
         "<div title=\"&#x20AC;&#xFFFD;&#xFFFD;&#xFFFD;&#x1B;\">x</div>"},
        {"<div title=\"&#x;&#;&\">x</div>", "<div title=\"&amp;#x;&amp;#;&amp;\">x</div>"},
        // Text keeps its references for the browser to show.
        {"caf&eacute; &nbsp; &amp;", "caf&eacute; &nbsp; &amp;"},
    });
}

// Missing end tags and table parts are supplied, and end tags that match nothing are dropped.
// Without this a mail could close the element that holds it and continue outside.
TEST(HtmlSanitizer, WritesOnlyBalancedElements) {
    // Closing b also closes the i inside it, and i is not opened again, so the later "</i>"
    // matches nothing. An end tag does not reach past everything: "</span>" is ignored while a div
    // inside it is open, and "</div>" while a table cell inside it is open. Any heading end tag
    // closes the open heading, so "</h1>" ends the h2. A list item or cell is closed by its next
    // sibling only within its own list or table, which lets nested ones stay inside.
    expect_cases({
        {"<table><tr><td>a<td>b<tr><th>c</table>",
         "<table><tbody><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></tbody></table>"},
        {"<table><td>x</td></table>", "<table><tbody><tr><td>x</td></tr></tbody></table>"},
        {"<table><thead><tr><th>h<tbody><tr><td>d</table>",
         "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>"},
        {"<table><col width=10><tr><td>x</table>",
         "<table><colgroup><col width=\"10\"></colgroup><tbody><tr><td>x</td></tr></tbody></table>"},
        {"<table><caption>c<tr><td>x</table>",
         "<table><caption>c</caption><tbody><tr><td>x</td></tr></tbody></table>"},
        {"<table><tr><td><table><tr><td>in</table>out</td></tr></table>",
         "<table><tbody><tr><td><table><tbody><tr><td>in</td></tr></tbody></table>out</td></tr></tbody></table>"},
        {"<table><tr><td>a<div>b<td>c</table>",
         "<table><tbody><tr><td>a<div>b</div></td><td>c</td></tr></tbody></table>"},
        // Content a browser would move out of the table is not kept there.
        {"<table><tr><font color=red><td>x</td></font></tr></table>",
         "<table><tbody><tr><!-- font color=red --><td>x</td></tr></tbody></table>"},
        {"<table><table><tr><td>x</table>", "<table></table><table><tbody><tr><td>x</td></tr></tbody></table>"},
        {"<td>x</td><tr>y", "<!-- td -->x<!-- tr -->y"},
        {"<p>a<div>b</div><p>c<h1>d<h2>e</h1>f",
         "<p>a</p><div>b</div><p>c</p><h1>d</h1><h2>e</h2>f"},
        {"<ul><li>a<li>b<ul><li>c</ul></ul>", "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>"},
        {"<dl><dt>t<dd>d<dt>u</dl>", "<dl><dt>t</dt><dd>d</dd><dt>u</dt></dl>"},
        {"<li>stray", "<!-- li -->stray"},
        {"<b>a<i>b</b>c</i>", "<b>a<i>b</i></b>c"},
        {"<a href=\"http://a/\">1<a href=\"http://b/\">2</a>",
         "<a href=\"http://a/\" rel=\"noopener noreferrer\">1</a><a href=\"http://b/\" rel=\"noopener noreferrer\">2</a>"},
        {"<span><div>x</span>y</div>", "<span><div>xy</div></span>"},
        {"<div>a</div></div></div></body></html>after", "<div>a</div>after"},
        {"<div><table><tr><td></div>x", "<div><table><tbody><tr><td>x</td></tr></tbody></table></div>"},
        {"</p></br></td></b>x", "x"},
        {"<br/><hr><img src=\"http://x/\"/><wbr>", "<br><hr><img src=\"http://x/\" referrerpolicy=\"no-referrer\"><wbr>"},
    });
}

// Each selector is prefixed with the class of the holder, so a rule reaches only the mail.
// Filtering works on single declarations and selectors: one that is refused is left out and its
// neighbours stay. A rule without declarations disappears, and a style element without rules goes
// with its tags.
TEST(HtmlSanitizer, ChecksStyleSheetsAndStyleAttributes) {
    // Names are compared after CSS escapes are resolved: "expr\65ssion" is "expression" and is
    // dropped, while a comment inside the word becomes a blank and leaves two harmless words. A
    // position given by var() is refused because its value is not known here. Characters outside
    // ASCII are written as escapes, each ended by a blank, so the double blank after "\ff33" is
    // that blank followed by the one in the font name.
    expect_cases({
        {"<style>.box { color: red } td, .x p { padding: 2px }</style>",
         "<style>\r\n.qavo-mail .box{color:red;}\r\n.qavo-mail td,.qavo-mail .x p{padding:2px;}\r\n</style>"},
        {"<style>a{position:fixed;top:0;color:blue}b{position:absolute}c{position:sticky}d{position:-webkit-sticky}"
         "e{position:relative}f{position:var(--p)}</style>",
         "<style>\r\n.qavo-mail a{top:0;color:blue;}\r\n.qavo-mail e{position:relative;}\r\n</style>"},
        {"<style>@import url(http://evil.test/x.css); @charset \"x\"; @namespace x url(y); @layer a{b{color:red}}"
         " @scope (body){a{color:red}} x{color:red}</style>",
         "<style>\r\n.qavo-mail x{color:red;}\r\n</style>"},
        {"<style>> a, + b, ~ c, & d, a &, d{color:red}</style>", "<style>\r\n.qavo-mail d{color:red;}\r\n</style>"},
        {"<style>a{width:expression(alert(1));behavior:url(x.htc);-moz-binding:url(x.xml#x);color:red}</style>",
         "<style>\r\n.qavo-mail a{color:red;}\r\n</style>"},
        {"<style>a{width:expr\\65ssion(alert(1));b:expr/**/ession(1)}</style>",
         "<style>\r\n.qavo-mail a{b:expr ession(1);}\r\n</style>"},
        {"<style>a{background:url(javascript:alert(1))}b{background:url(\"jav\\61script:x\")}"
         "c{background:url( 'http://x/bg.png' ) no-repeat}d{background-image:url(cid:bg)}</style>",
         "<style>\r\n.qavo-mail c{background:url(\"http://x/bg.png\") no-repeat;}\r\n"
         ".qavo-mail d{background-image:url(\"/mail/~taro/bg?user=taro?check=42\");}\r\n</style>"},
        {"<style>a{background:image-set(\"javascript:x\" 1x)}b{color:RED!IMPORTANT}</style>",
         "<style>\r\n.qavo-mail b{color:RED !important;}\r\n</style>"},
        {"<style>@media screen and (max-width:600px){.a{width:100%!important}td{position:fixed}}</style>",
         "<style>\r\n@media screen and (max-width:600px){\r\n.qavo-mail .a{width:100% !important;}\r\n}\r\n</style>"},
        {"<style>@keyframes k{from{position:fixed}to{color:red}}@font-face{font-family:serif;src:url(http://x/f.woff)}</style>",
         "<style>\r\n@keyframes k{to{color:red;}\r\n}\r\n</style>"},
        {"<style>a{\\70 osition:fixed;color:red}</style>", "<style>\r\n.qavo-mail a{color:red;}\r\n</style>"},
        // Attribute selectors that could read the login check value out of
        // the rewritten image URLs, and attr().
        {"<style>img[src*=\"check=1\"]{background:url(http://evil.test/1)} td[BACKGROUND^=\"/\"], "
         ":has([\\73 rc]), [style*=x], [ *|src], a[x-apple-data-detectors], [class~=\"big\"]{color:red}"
         " i{content:attr(src)}</style>",
         "<style>\r\n.qavo-mail a[x-apple-data-detectors],.qavo-mail [class~=\"big\"]{color:red;}\r\n</style>"},
        // Nested rules are not kept; the declarations around them are.
        {"<style>a{b{color:red};color:blue}</style>", "<style>\r\n.qavo-mail a{color:blue;}\r\n</style>"},
        // The end of the style element ends it, also inside a CSS string;
        // what follows is HTML again.
        {"<style>a{content:\"</style><b>x</b>\"}</style>",
         "<style>\r\n.qavo-mail a{content:\"\";}\r\n</style><b>x</b>\"}"},
        {"<style>a{content:\"\\3c/style>\"}</style>",
         "<style>\r\n.qavo-mail a{content:\"\\3c /style>\";}\r\n</style>"},
        {"<style><!-- a{color:red} --></style>", "<style>\r\n.qavo-mail a{color:red;}\r\n</style>"},
        // Only "</style" and a blank, "/" or ">" ends the sheet; the end
        // tag's own attributes are read as a browser reads them.
        {"<style>a{color:red}</stylex>{}</STYLE title=\"x>\">after", "<style>\r\n.qavo-mail a{color:red;}\r\n</style>after"},
        {"<style>a{color:red}</style", "<style>\r\n.qavo-mail a{color:red;}\r\n</style>"},
        {"<title>a</title/>b<textarea>c</TEXTAREA\n>d", "<!-- title -->b<!-- textarea -->cd"},
        {"<style>@import 'x';</style><p>x</p>", "<p>x</p>"},
        {"<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:99\">x</div>",
         "<div style=\"top:0;left:0;width:100%;height:100%;z-index:99;\">x</div>"},
        {"<div style=\"position:&#x66;ixed\">x</div>", "<div>x</div>"},
        {"<div style=\"color:red;background:url(&quot;javascript:x&quot;)\">x</div>", "<div style=\"color:red;\">x</div>"},
        {"<span style=\"font-family:'ＭＳ Ｐゴシック'\">x</span>",
         "<span style=\"font-family:&quot;\\ff2d \\ff33  \\ff30 \\30b4 \\30b7 \\30c3 \\30af &quot;;\">x</span>"},
    });
}

// HTML looks for the end of a sheet without regard to CSS strings or escapes, so a "<" in the
// output might begin an end tag there. Each input offers one in another place: a string, an
// escape, a media range, a selector and a declaration value.
TEST(HtmlSanitizer, StyleSheetsNeverHoldALessThanSign) {
    const char* sheets[] = {
        "<style>a{content:\"<\\/style>\"}</style>",
        "<style>a{x:\\3c}</style>",
        "<style>@media (width < 600px){a{color:red}}</style>",
        "<style>a[title=\"<\"]{color:red}</style>",
        "<style>a{b:<!--}</style>",
    };
    for (const char* sheet : sheets) {
        std::string out = sanitize(sheet);
        std::size_t body = out.find('>') + 1;
        // The search runs from the end, so an end tag that had slipped into the sheet would lie
        // inside the checked range and fail the test.
        std::size_t end = out.rfind("</style>");
        if (end == std::string::npos) continue;  // nothing was kept
        EXPECT_EQ(out.substr(body, end - body).find('<'), std::string::npos) << sheet << " -> " << out;
    }
}

// Mail text is handled as Shift_JIS, where the second byte of a character may have the value of a
// backslash. The sanitiser has to step over whole characters instead of single bytes.
TEST(HtmlSanitizer, FiltersControlBytesAndKeepsShiftJisText) {
    using namespace std::string_literals;
    expect_cases({
        // "ソ表" end in the trail bytes 0x5C and 0x5C: no backslashes to CSS or HTML.
        {"<p>ソ表示</p>", "<p>ソ表示</p>"},
        {"<p title=\"ソ\">表</p>", "<p title=\"ソ\">表</p>"},
        {"ｱｲｳ<b>ｶﾞ</b>", "ｱｲｳ<b>ｶﾞ</b>"},
    });
    // Of the escape sequence only the ESC byte is removed, so "$B" stays as ordinary text and can
    // no longer switch the character set. The zero byte, both shift codes, DEL and 0x01 vanish
    // without a substitute.
    EXPECT_EQ(sanitize("a\0b\x1B$B\x0E\x0F\x7F\x01z"s), "ab$Bz");
    // A lead byte without its trail byte becomes "?", so it can pair with nothing.
    EXPECT_EQ(sanitize("x\x82<b>y</b>\x82"s), "x?<b>y</b>?");
    // 0xFF is not a lead byte in Shift_JIS, so it is dropped and no "?" takes its place.
    EXPECT_EQ(sanitize("\xFF<b>y</b>"s), "<b>y</b>");
}

// The two methods treat the same characters differently: "&amp;" passes write_html unchanged,
// while write_escaped_text replaces "<", ">" and "&". Quotes stay as they are because this text is
// written between tags and not into an attribute.
TEST(HtmlSanitizer, EscapingSinkEscapesOnlyTheText) {
    StringSink out;
    EscapingHtmlSink sink(out);
    sink.write_html("<b>&amp;</b>");
    sink.write_escaped_text("<a href=\"x\">&</a> ソ");
    EXPECT_EQ(out.text, "<b>&amp;</b>&lt;a href=\"x\"&gt;&amp;&lt;/a&gt; ソ");
}

// Nothing here checks the running time or the exact output. The test holds when each input is
// worked through without a crash and the result is still closed properly.
TEST(HtmlSanitizer, EndsWellFormedAfterHostileOrHugeInput) {
    // Each input strains one part: markup that never completes, deep nesting of elements,
    // parentheses and media blocks, a value of 1 MiB, or unclosed raw text. The attribute list has
    // 200000 entries but only 1000 different names, because of i % 1000, so the handling of
    // repeated attributes is loaded as well.
    std::vector<std::string> inputs = {
        std::string(200000, '<'),
        std::string(100000, '&'),
        [] { std::string s; for (int i = 0; i < 50000; ++i) s += "<div>"; return s; }(),
        [] { std::string s; for (int i = 0; i < 30000; ++i) s += "<table><tr><td>"; return s; }(),
        [] { std::string s = "<style>a{b:"; s += std::string(100000, '('); return s + "}</style><p>x"; }(),
        [] { std::string s = "<style>"; for (int i = 0; i < 5000; ++i) s += "@media x{"; return s; }(),
        "<a href=\"" + std::string(1 << 20, 'a') + "\">x</a>",
        "<textarea>" + std::string(100000, 'x'),
        "<title>unclosed",
        [] { std::string s = "<a"; for (int i = 0; i < 200000; ++i) s += " a" + std::to_string(i % 1000); return s + ">x"; }(),
        "<div style=\"" + std::string(50000, '{') + "\">x",
    };
    for (const std::string& input : inputs) {
        StringSink out;
        EscapingHtmlSink sink(out);
        sanitize_html_mail(input, MailLinks{"taro", kSuffix}, sink);
        // The subtraction in the next line is unsigned and would wrap for shorter output, so the
        // test stops here in that case.
        ASSERT_GE(out.text.size(), 6u);
        EXPECT_EQ(out.text.substr(out.text.size() - 6), "</div>");
        // Every element opened is closed: as many "<div" as "</div>".
        std::size_t opened = 0;
        std::size_t closed = 0;
        // The holder is counted on both sides. Text from the mail cannot disturb the counts, since
        // its "<" is written as "&lt;".
        for (std::size_t p = out.text.find("<div"); p != std::string::npos; p = out.text.find("<div", p + 1)) ++opened;
        for (std::size_t p = out.text.find("</div>"); p != std::string::npos; p = out.text.find("</div>", p + 1)) ++closed;
        // Only the first 40 bytes are printed, enough to tell the inputs apart without filling the
        // log with a megabyte.
        EXPECT_EQ(opened, closed) << input.substr(0, 40);
    }
}

}  // namespace
}  // namespace qavo

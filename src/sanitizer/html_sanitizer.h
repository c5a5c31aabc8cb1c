// Shows an HTML part of a message in the message page, with its active
// content neutralised.
//
// The part's HTML is read as a browser reads it (tags, attribute values,
// character references, comments, raw-text elements, style sheets) and
// written anew from what was read:
// - "cid:" images and backgrounds point to the message's attachment files
//   ("/mail/~<login>/<content id><link suffix>"), a BASE tag becomes a
//   comment, a charset declaration (of any charset: the caller converts
//   the part) says shift_jis;
// - from a script, applet or object element on, the rest is shown as text;
// - frames, embeds, forms and form controls, links to style sheets, meta
//   refresh and other unknown elements become comments where they stand;
//   event-handler attributes and every URL that could run script or leave
//   the mail's images (javascript:, vbscript:, data: outside images, also
//   when written with references, mixed case, blanks or control bytes) are
//   dropped;
// - styles are checked (no script, no position fixed, absolute or sticky)
//   and reach only the mail, which sits in an element of its own that clips
//   whatever would stray over the page;
// - every element the mail opens is closed at its end, so the page's HTML
//   after the part is read as the page's.
// The text comes in Shift_JIS (callers convert ISO-2022-JP, EUC-JP ...
// first: decided on raw JIS bytes, the checks would see tags that are not
// there). The output is meant for the body of a page in Shift_JIS, in a
// place where no list item or formatting element of the page is open.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/byte_sink.h"
#include "sanitizer/mail_url_policy.h"

namespace qavo {

// Where the sanitiser writes: HTML, to be sent as it stands, and text, to
// be shown as text (the caller escapes it, for instance through the page
// writer's escaping mode).
class HtmlSink {
public:
    virtual ~HtmlSink() = default;
    virtual void write_html(std::string_view html) = 0;
    virtual void write_escaped_text(std::string_view text) = 0;
};

// Writes both into one byte sink, escaping the text ("<", ">" and "&" as
// entities).
class EscapingHtmlSink final : public HtmlSink {
public:
    explicit EscapingHtmlSink(ByteSink& out) : out_(out) {}
    void write_html(std::string_view html) override { out_.write(html); }
    void write_escaped_text(std::string_view text) override;

private:
    ByteSink& out_;
};

// The class of the element that holds the mail; the mail's style rules are
// put below it.
inline constexpr std::string_view kMailHtmlClass = "qavo-mail";

void sanitize_html_mail(std::string_view shift_jis_text, const MailLinks& links, HtmlSink& sink);

}  // namespace qavo

// Style sheets and style attributes of HTML mail, made harmless.
//
// The style text is read as a browser's CSS parser reads it (tokens,
// blocks, rules, declarations) and written anew from what was read, in
// ASCII only (every other character as a CSS escape), so the browser can
// read nothing else out of it than what was checked here:
// - a rule's selectors are put below the scope selector (the element that
//   holds the mail), so a mail's styles never reach the page around it;
// - declarations that load code or lay content over the page are dropped:
//   behavior, -moz-binding, expression(), position other than static or
//   relative, url() that the URL filter refuses (javascript: and the like);
// - attribute selectors on URL and style attributes and attr() are
//   refused: the rewritten image URLs of the mail carry the login check
//   value, which such rules could read and send away;
// - @import, @charset, @namespace, @layer, @scope, @property, @font-face
//   (whose font names hold for the whole page) and other at-rules are
//   dropped; @media and @supports keep their checked rules, @keyframes its
//   checked declarations.
// Input texts are Shift_JIS, with code points marked as by the character
// reference decoder (style attributes are decoded before they get here).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qavo {

// Decides on a URL of a style (as UTF-8); may rewrite it. False drops the
// declaration that holds it.
using CssUrlFilter = std::function<bool(std::string& url)>;

struct CssPolicy {
    std::string scope_selector;  // put before every selector
    CssUrlFilter url_filter;
};

// The content of a <style> element.
std::string sanitize_style_sheet(std::string_view text, const CssPolicy& policy);

// The value of a style attribute (a list of declarations).
std::string sanitize_style_declarations(std::string_view text, const CssPolicy& policy);

}  // namespace qavo

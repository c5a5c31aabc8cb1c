// Which elements and attributes of HTML mail are written as HTML, and how a
// browser's tree builder treats each kept element (the open-element list
// needs to know this to keep the page's own HTML out of the mail's reach).
#pragma once

#include <string_view>

namespace qavo {

enum ElementFlag : unsigned {
    kVoid = 1u << 0,        // no content, no end tag (br, img, ...)
    kSpecial = 1u << 1,     // the tree builder's "special" category
    kFormatting = 1u << 2,  // b, i, font, a ...: closed by the adoption rules
    kClosesP = 1u << 3,     // its start tag closes an open p
    kHeading = 1u << 4,     // h1 to h6
    kScopeEdge = 1u << 5,   // table, td, th, caption: searches for open elements stop here
    kTablePart = 1u << 6,   // caption, colgroup, col, tbody, thead, tfoot, tr, td, th
};

// How the sanitiser treats a tag it reads.
enum class ElementRule {
    keep,            // written as HTML, with its allowed attributes
    neutralise,      // turned into a comment where it stands; its content stays
    drop_content,    // a comment, and its raw-text content is dropped (title, iframe, noscript ...)
    escape_content,  // a comment, and its raw-text content is shown as text (textarea, xmp)
    escape_rest,     // everything from here on is shown as text (script, applet, object, plaintext)
    style,           // a style sheet, checked and written anew
};

struct ElementPolicy {
    ElementRule rule = ElementRule::neutralise;
    unsigned flags = 0;
};

// The policy of a tag name (lower case).
ElementPolicy element_policy(std::string_view name);

enum class AttributeKind {
    refused,
    plain,       // presentational or descriptive text
    style,       // CSS declarations
    link,        // href of a
    image,       // src of img, background
    target,      // target of a: only "_blank" is kept
    meta_text,   // charset and content of meta (the charset rewrite applies)
};

// What an attribute of a kept element is. Event handlers ("on..."), form
// and frame attributes and every URL attribute but the ones named above are
// refused.
AttributeKind attribute_kind(std::string_view element, std::string_view attribute);

}  // namespace qavo

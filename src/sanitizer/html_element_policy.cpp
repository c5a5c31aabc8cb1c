/*
 * Answers two questions about markup from fixed tables: how an element is to be treated, and what
 * kind of value an attribute holds. element_policy looks the name up in kElements and returns its
 * rule and flags, while attribute_kind first tests the pairs of element and attribute that need
 * special handling and then falls back to a shared list. Both work as allow lists, so a name that
 * is not listed gets the restrictive answer. Names are compared byte for byte with lower-case
 * entries, so callers must lower them first. Nothing here keeps state.
 */
#include "sanitizer/html_element_policy.h"

namespace qavo {
namespace {

// The flags are bits joined with "|". They are handed out unchanged next to the rule and are not
// interpreted here.
struct ElementEntry {
    std::string_view name;
    ElementRule rule;
    unsigned flags;
};

// The common pair for block elements. Entries that carry kSpecial alone, such as "li", "dd" and
// "dt", are kept without kClosesP on purpose of the table: they do not share the block set.
constexpr unsigned kBlock = kSpecial | kClosesP;

// Each name should stand here once, since find_element stops at the first match and a second entry
// would have no effect. The order is otherwise free. Of the table parts, the cells and "caption"
// also carry kScopeEdge, while rows, row groups and columns do not.
constexpr ElementEntry kElements[] = {
    // Text-level elements.
    {"a", ElementRule::keep, kFormatting},
    {"b", ElementRule::keep, kFormatting},       {"big", ElementRule::keep, kFormatting},
    {"code", ElementRule::keep, kFormatting},    {"em", ElementRule::keep, kFormatting},
    {"font", ElementRule::keep, kFormatting},    {"i", ElementRule::keep, kFormatting},
    {"s", ElementRule::keep, kFormatting},       {"small", ElementRule::keep, kFormatting},
    {"strike", ElementRule::keep, kFormatting},  {"strong", ElementRule::keep, kFormatting},
    {"tt", ElementRule::keep, kFormatting},      {"u", ElementRule::keep, kFormatting},
    {"abbr", ElementRule::keep, 0},    {"acronym", ElementRule::keep, 0}, {"bdi", ElementRule::keep, 0},
    {"bdo", ElementRule::keep, 0},     {"cite", ElementRule::keep, 0},    {"del", ElementRule::keep, 0},
    {"dfn", ElementRule::keep, 0},     {"ins", ElementRule::keep, 0},     {"kbd", ElementRule::keep, 0},
    {"mark", ElementRule::keep, 0},    {"q", ElementRule::keep, 0},       {"samp", ElementRule::keep, 0},
    {"span", ElementRule::keep, 0},    {"sub", ElementRule::keep, 0},     {"sup", ElementRule::keep, 0},
    {"time", ElementRule::keep, 0},    {"var", ElementRule::keep, 0},
    {"br", ElementRule::keep, kSpecial | kVoid},  {"wbr", ElementRule::keep, kSpecial | kVoid},
    {"img", ElementRule::keep, kSpecial | kVoid},
    // Blocks.
    {"address", ElementRule::keep, kBlock},    {"article", ElementRule::keep, kBlock},
    {"aside", ElementRule::keep, kBlock},      {"blockquote", ElementRule::keep, kBlock},
    {"center", ElementRule::keep, kBlock},     {"details", ElementRule::keep, kBlock},
    {"dir", ElementRule::keep, kBlock},        {"div", ElementRule::keep, kBlock},
    {"dl", ElementRule::keep, kBlock},         {"figcaption", ElementRule::keep, kBlock},
    {"figure", ElementRule::keep, kBlock},     {"footer", ElementRule::keep, kBlock},
    {"header", ElementRule::keep, kBlock},     {"hgroup", ElementRule::keep, kBlock},
    {"main", ElementRule::keep, kBlock},       {"menu", ElementRule::keep, kBlock},
    {"nav", ElementRule::keep, kBlock},        {"ol", ElementRule::keep, kBlock},
    {"p", ElementRule::keep, kBlock},          {"section", ElementRule::keep, kBlock},
    {"summary", ElementRule::keep, kBlock},    {"ul", ElementRule::keep, kBlock},
    {"pre", ElementRule::keep, kBlock},
    {"h1", ElementRule::keep, kBlock | kHeading}, {"h2", ElementRule::keep, kBlock | kHeading},
    {"h3", ElementRule::keep, kBlock | kHeading}, {"h4", ElementRule::keep, kBlock | kHeading},
    {"h5", ElementRule::keep, kBlock | kHeading}, {"h6", ElementRule::keep, kBlock | kHeading},
    {"hr", ElementRule::keep, kBlock | kVoid},
    {"li", ElementRule::keep, kSpecial},  {"dd", ElementRule::keep, kSpecial},
    {"dt", ElementRule::keep, kSpecial},
    // Tables.
    {"table", ElementRule::keep, kBlock | kScopeEdge},
    {"caption", ElementRule::keep, kSpecial | kScopeEdge | kTablePart},
    {"td", ElementRule::keep, kSpecial | kScopeEdge | kTablePart},
    {"th", ElementRule::keep, kSpecial | kScopeEdge | kTablePart},
    {"tr", ElementRule::keep, kSpecial | kTablePart},
    {"tbody", ElementRule::keep, kSpecial | kTablePart},
    {"thead", ElementRule::keep, kSpecial | kTablePart},
    {"tfoot", ElementRule::keep, kSpecial | kTablePart},
    {"colgroup", ElementRule::keep, kSpecial | kTablePart},
    {"col", ElementRule::keep, kSpecial | kTablePart | kVoid},
    // Document parts.
    {"meta", ElementRule::keep, kSpecial | kVoid},
    {"style", ElementRule::style, kSpecial},
    // Active content: what follows is shown as text.
    {"script", ElementRule::escape_rest, kSpecial},
    {"applet", ElementRule::escape_rest, kSpecial | kScopeEdge},
    {"object", ElementRule::escape_rest, kSpecial | kScopeEdge},
    {"plaintext", ElementRule::escape_rest, kSpecial},
    // Raw text that a browser would not show.
    {"title", ElementRule::drop_content, kSpecial},
    {"iframe", ElementRule::drop_content, kSpecial},
    {"noembed", ElementRule::drop_content, kSpecial},
    {"noframes", ElementRule::drop_content, kSpecial},
    {"noscript", ElementRule::drop_content, kSpecial},
    // Raw text that a browser would show as it stands.
    {"textarea", ElementRule::escape_content, kSpecial},
    {"xmp", ElementRule::escape_content, kSpecial},
};

// A linear search over a short constant table. The pointer returned refers to static storage and
// stays valid; null means the name is not listed.
const ElementEntry* find_element(std::string_view name) {
    for (const ElementEntry& e : kElements) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// Accepted on any element but "meta", whatever the element is. An attribute that is acceptable on
// one element only, such as "name" on "a", belongs in attribute_kind instead, or it would be let
// through everywhere.
constexpr std::string_view kPlainAttributes[] = {
    "abbr", "align", "alt", "axis", "bgcolor", "border", "cellpadding", "cellspacing", "char",
    "charoff", "class", "clear", "color", "colspan", "compact", "datetime", "dir", "face",
    "frame", "headers", "height", "hspace", "id", "lang", "noshade", "nowrap", "open",
    "reversed", "rowspan", "rules", "scope", "size", "span", "start", "summary", "title",
    "type", "valign", "value", "vspace", "width",
};

}  // namespace

// An element missing from the table, "form" for example, gets neutralise and no flags, so a new
// element must be entered above before it is kept.
ElementPolicy element_policy(std::string_view name) {
    const ElementEntry* e = find_element(name);
    if (e == nullptr) return {ElementRule::neutralise, 0};
    return {e->rule, e->flags};
}

// The first matching test wins, so the order from special to general matters. The result describes
// the kind of value only; the value itself is not seen here.
AttributeKind attribute_kind(std::string_view element, std::string_view attribute) {
    // Handled first and closed off completely: on "meta" even "style" and shared attributes such
    // as "class" are refused.
    if (element == "meta") {
        if (attribute == "charset" || attribute == "content") return AttributeKind::meta_text;
        if (attribute == "http-equiv") return AttributeKind::plain;
        return AttributeKind::refused;
    }
    // Stands before the tests by element, so a style attribute gets its own kind on everything but
    // "meta".
    if (attribute == "style") return AttributeKind::style;
    if (element == "a") {
        if (attribute == "href") return AttributeKind::link;
        if (attribute == "target") return AttributeKind::target;
        if (attribute == "name") return AttributeKind::plain;
    }
    // "src" is not in the shared list, so on any element but "img" it ends up refused.
    if (element == "img" && attribute == "src") return AttributeKind::image;
    // The same kind as an image source, because the value is an address here too. On other
    // elements, "div" for example, "background" falls through and is refused.
    if (attribute == "background" &&
        (element == "table" || element == "tr" || element == "td" || element == "th")) {
        return AttributeKind::image;
    }
    for (std::string_view plain : kPlainAttributes) {
        if (plain == attribute) return AttributeKind::plain;
    }
    // Whatever no test has named ends here, event handlers such as "onclick" among them.
    return AttributeKind::refused;
}

}  // namespace qavo

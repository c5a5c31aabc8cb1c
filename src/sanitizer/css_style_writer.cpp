/*
 * Writes parsed CSS nodes back as text, letting through what passes a chain of checks. For a
 * sheet, rules walks the nodes and sends each prelude to selectors, keyframe_selectors or at_rule;
 * a style attribute goes straight to declaration_list. Values, selectors and at-rule preludes meet
 * in write_nodes and write_node, which call each other for nested functions and blocks. A refusal
 * travels up as false, and the caller then drops its scratch string, so half-written text stays
 * out of the result. The policy supplies the scope selector and the URL filter.
 */
#include "sanitizer/css_style_writer.h"

namespace qavo {
namespace {

// ---------------------------------------------------------------- writing

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes: U+3042 gives E3 81 82, with 4, 6 and 6 bits of the code point in them.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads back what the URL filter left. A byte that cannot start a character, or a sequence that
// would run past the end, becomes U+FFFD, and reading goes on at the very next byte.
std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The number of bytes that follow the lead byte; -1 marks a continuation byte standing
        // where a character should start.
        int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's own bits: for E3, extra is 2 and 0x3F >> 2 is 0x0F, which
        // leaves 3. The bytes 81 and 82 then make it 0xC1 and 0x3042.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Digits are gathered lowest first and written in reverse: "<" (0x3C) gives "c", then "3", and
// comes out as a backslash, "3c" and a blank. Eight places hold the largest char32_t.
void write_hex_escape(std::string& out, char32_t c) {
    static const char kDigits[] = "0123456789abcdef";
    char hex[8];
    int n = 0;
    do {
        hex[n++] = kDigits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out.push_back('\\');
    while (n > 0) out.push_back(hex[--n]);
    out.push_back(' ');  // ends the escape; a blank after it is read as part of it
}

bool is_plain_name_char(char32_t c) { return is_css_letter(c) || is_css_digit(c) || c == '-' || c == '_'; }

// Writes a name so that it reads back as the same name: every character
// outside [-_0-9A-Za-z] as an escape, and the starts that would read as a
// number or as no name at all (a digit, "-" and a digit, "-" alone).
void write_name(std::string& out, const std::u32string& name, bool ident_start) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        // Covers "3d" and "-3d": the digit is escaped in both, while the dash of the second stays
        // as it is.
        bool leading_digit = ident_start && is_css_digit(c) && (i == 0 || (i == 1 && name[0] == '-'));
        bool lone_dash = ident_start && i == 0 && c == '-' && name.size() == 1;
        // CSS reads an escaped zero as U+FFFD anyway, so that character is written outright.
        if (c == 0) c = 0xFFFD;
        if (!is_plain_name_char(c) || leading_digit || lone_dash) {
            write_hex_escape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

void write_ident(std::string& out, const std::u32string& name) { write_name(out, name, true); }

// The quote and the backslash are escaped so that the text cannot end its own string, and "<" so
// that a string holding "</style" cannot close the style element around it.
void write_string(std::string& out, const std::u32string& value) {
    out.push_back('"');
    for (char32_t c : value) {
        if (c == '"' || c == '\\' || c == '<' || c < 0x20 || c >= 0x7F) {
            write_hex_escape(out, c == 0 ? 0xFFFD : c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

void write_dimension_unit(std::string& out, const std::u32string& unit) {
    // "1" and the unit "e3" must not read back as the number 1e3.
    bool exponent_like = !unit.empty() && (unit[0] == 'e' || unit[0] == 'E') && unit.size() > 1 &&
                         (is_css_digit(unit[1]) || ((unit[1] == '+' || unit[1] == '-') &&
                                                unit.size() > 2 && is_css_digit(unit[2])));
    if (exponent_like) {
        // For the unit "e3" after the number 1 this writes 1, the escape for "e" (65 and its
        // blank), then 3. The blank keeps the 3 from being read as another hex digit of the
        // escape.
        write_hex_escape(out, unit[0]);
        write_name(out, unit.substr(1), false);
    } else {
        write_ident(out, unit);
    }
}

// Holds no state but the policy, so the methods pass their output along as a string to append to.
// Those that can refuse return false.
class StyleWriter {
public:
    explicit StyleWriter(const CssPolicy& policy) : policy_(policy) {}

    std::string style_sheet(const std::vector<CssNode>& nodes) {
        std::string out;
        rules(nodes, 0, Mode::style, out);
        return out;
    }

    // A style attribute has no selectors and applies to its own element, so the scope selector is
    // not used here.
    std::string declarations(const std::vector<CssNode>& nodes) {
        std::string out;
        declaration_list(nodes, out);
        return out;
    }

private:
    // Tells rules how to read what stands before a block: as selectors to be scoped, or as the
    // steps of an animation.
    enum class Mode { style, keyframes };

    static bool is_space(const CssNode& n) { return n.kind == CssNode::Kind::token && n.token.type == CssTokenType::whitespace; }
    static bool is_token(const CssNode& n, CssTokenType t) { return n.kind == CssNode::Kind::token && n.token.type == t; }
    static bool is_delim(const CssNode& n, char32_t c) {
        return is_token(n, CssTokenType::delim) && n.token.value.size() == 1 && n.token.value[0] == c;
    }
    static bool is_curly(const CssNode& n) { return n.kind == CssNode::Kind::block && n.token.type == CssTokenType::open_curly; }

    using Span = std::vector<CssNode>;

    // Copies the half-open range from..to without the blanks at its ends; a range of nothing but
    // blanks gives an empty Span.
    static Span trimmed(const Span& nodes, std::size_t from, std::size_t to) {
        while (from < to && is_space(nodes[from])) ++from;
        while (to > from && is_space(nodes[to - 1])) --to;
        return Span(nodes.begin() + static_cast<std::ptrdiff_t>(from),
                    nodes.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Looks at this level only: a comma inside ":is(a, b)" sits in the function's children and
    // splits nothing. Empty parts are kept, so "a;;b" gives three and an empty list gives one;
    // callers must expect them.
    static std::vector<Span> split(const Span& nodes, CssTokenType separator) {
        std::vector<Span> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= nodes.size(); ++i) {
            // The extra round at nodes.size() closes the last part, which has no separator after
            // it. The size test must come first, as there is no node to look at then.
            if (i == nodes.size() || is_token(nodes[i], separator)) {
                parts.push_back(trimmed(nodes, start, i));
                start = i + 1;
            }
        }
        return parts;
    }

    // Whether a value or prelude holds something that no kept text may hold:
    // blocks cut off for depth, bad tokens, stray closers, "{}" blocks, at-
    // keywords, ";", "<!--", "-->", and the delims "<" and "\\" (so no "<"
    // ever reaches the written style, which could end a style element).
    static bool forbidden_token(const CssNode& n) {
        if (n.too_deep || is_curly(n)) return true;
        // Functions and the remaining blocks pass for now; write_node puts their children through
        // this same test one by one.
        if (n.kind != CssNode::Kind::token) return false;
        switch (n.token.type) {
            case CssTokenType::bad_string: case CssTokenType::bad_url: case CssTokenType::close_paren:
            case CssTokenType::close_square: case CssTokenType::close_curly: case CssTokenType::at_keyword:
            case CssTokenType::semicolon: case CssTokenType::cdo: case CssTokenType::cdc:
                return true;
            case CssTokenType::delim:
                return is_delim(n, '<') || is_delim(n, '\\');
            default:
                return false;
        }
    }

    bool url_allowed(const std::u32string& url, std::u32string& rewritten) const {
        std::string utf8;
        for (char32_t c : url) append_utf8(utf8, c);
        // Without a filter, no URL is let through. The filter may change the text in place, so the
        // result is read from utf8 and not from the URL passed in.
        if (!policy_.url_filter || !policy_.url_filter(utf8)) return false;
        rewritten = from_utf8(utf8);
        return true;
    }

    // Writes nodes as CSS; false when something in them is not allowed.
    // `in_selector` refuses the nesting selector "&".
    bool write_nodes(const Span& nodes, std::string& out, bool in_selector) const {
        for (const CssNode& n : nodes) {
            if (!write_node(n, out, in_selector)) return false;
        }
        return true;
    }

    // May have appended part of a function or block before it returns false, so callers must hand
    // it a scratch string and throw that away on failure.
    bool write_node(const CssNode& n, std::string& out, bool in_selector) const {
        if (forbidden_token(n)) return false;
        const CssToken& t = n.token;
        if (n.kind == CssNode::Kind::function) {
            std::string name = lower_ascii(t.value);
            // attr() could show or load what an attribute holds (the
            // rewritten image URLs carry the login check value).
            static const char* const kRefused[] = {
                "expression", "image-set", "-webkit-image-set", "image", "element",
                "-moz-element", "src", "paint", "-webkit-canvas", "attr",
            };
            // Several of these, such as image-set() and src(), can take an address as a plain
            // string, which would be written as a string and never reach the URL filter.
            for (const char* refused : kRefused) {
                if (name == refused) return false;
            }
            if (name == "url") {
                Span args = trimmed(n.children, 0, n.children.size());
                // Only a single quoted string is taken. With a var() or a second argument, the
                // final address could not be shown to the filter.
                if (args.size() != 1 || !is_token(args[0], CssTokenType::string)) return false;
                return write_url(args[0].token.value, out);
            }
            write_ident(out, t.value);
            out.push_back('(');
            // The children meet the same checks, so a refused function is also found inside
            // another one, as in calc(expression(1)).
            if (!write_nodes(n.children, out, in_selector)) return false;
            out.push_back(')');
            return true;
        }
        if (n.kind == CssNode::Kind::block) {
            if (in_selector && t.type == CssTokenType::open_square && !harmless_attribute_selector(n)) return false;
            // Curly blocks were turned away by forbidden_token, so what is not square here is
            // round. The closing sign is written by this code, which keeps brackets paired.
            out.push_back(t.type == CssTokenType::open_square ? '[' : '(');
            if (!write_nodes(n.children, out, in_selector)) return false;
            out.push_back(t.type == CssTokenType::open_square ? ']' : ')');
            return true;
        }
        switch (t.type) {
            case CssTokenType::ident: write_ident(out, t.value); break;
            case CssTokenType::at_keyword: return false;
            // No identifier start is asked for, because a colour such as #123 may begin with a
            // digit.
            case CssTokenType::hash: out.push_back('#'); write_name(out, t.value, false); break;
            case CssTokenType::string: write_string(out, t.value); break;
            case CssTokenType::url: return write_url(t.value, out);
            case CssTokenType::delim:
                if (in_selector && t.value[0] == '&') return false;
                if (t.value[0] >= 0x80) return false;
                out.push_back(static_cast<char>(t.value[0]));
                break;
            case CssTokenType::number: out += t.number; break;
            case CssTokenType::percentage: out += t.number; out.push_back('%'); break;
            case CssTokenType::dimension: out += t.number; write_dimension_unit(out, t.value); break;
            case CssTokenType::whitespace: out.push_back(' '); break;
            case CssTokenType::colon: out.push_back(':'); break;
            case CssTokenType::comma: out.push_back(','); break;
            // A token type without a case of its own is refused, so a type added to the tokenizer
            // stays out until it is handled here.
            default: return false;
        }
        return true;
    }

    // An attribute selector may test any attribute but those that hold URLs
    // or styles: the rewritten image URLs carry the login check value, and
    // rules like img[src*="check=1"]{background:url(...)} would send it
    // away piece by piece.
    static bool harmless_attribute_selector(const CssNode& block) {
        Span inside = trimmed(block.children, 0, block.children.size());
        if (inside.empty() || !is_token(inside[0], CssTokenType::ident)) return false;  // also "*|a", "|a"
        // Lower case on both sides, since HTML attribute names match in any case: [SRC] is refused
        // like [src].
        std::string name = lower_ascii(inside[0].token.value);
        static const char* const kRefused[] = {
            "src", "href", "background", "style", "srcset", "action", "formaction",
            "data", "poster", "cite", "longdesc", "lowsrc", "dynsrc",
        };
        for (const char* refused : kRefused) {
            if (name == refused) return false;
        }
        return true;
    }

    // Serves both url(a.png) and url("a.png"), and writes either as a quoted string. The filter's
    // answer is escaped by write_string as well, so nothing in it can end the string early.
    bool write_url(const std::u32string& url, std::string& out) const {
        std::u32string rewritten;
        if (!url_allowed(url, rewritten)) return false;
        out += "url(";
        write_string(out, rewritten);
        out.push_back(')');
        return true;
    }

    // One declaration ("name: value [!important]"); false drops it.
    bool declaration(const Span& d, std::string& out) const {
        if (d.empty() || !is_token(d[0], CssTokenType::ident)) return false;
        std::size_t i = 1;
        while (i < d.size() && is_space(d[i])) ++i;
        if (i >= d.size() || !is_token(d[i], CssTokenType::colon)) return false;
        Span value = trimmed(d, i + 1, d.size());
        bool important = false;
        // Takes "!important" off the end of the value before the checks below, so that they see
        // the bare value. In "red ! important" the search steps back over the blank to "!", and
        // "red" remains.
        if (value.size() >= 2 && is_token(value.back(), CssTokenType::ident) &&
            lower_ascii(value.back().token.value) == "important") {
            std::size_t bang = value.size() - 2;
            while (bang > 0 && is_space(value[bang])) --bang;
            // Without the "!", the word is an ordinary part of the value and stays there.
            if (is_delim(value[bang], '!')) {
                important = true;
                value = trimmed(value, 0, bang);
            }
        }
        const std::u32string& name = d[0].token.value;
        std::string lname = lower_ascii(name);
        // A custom property such as "--a" may have an empty value in CSS; for other names an empty
        // value makes the declaration void.
        bool custom = lname.size() > 2 && lname[0] == '-' && lname[1] == '-';
        if (value.empty() && !custom) return false;
        static const char* const kRefused[] = {"behavior", "-ms-behavior", "-moz-binding", "binding"};
        for (const char* refused : kRefused) {
            if (lname == refused) return false;
        }
        // Only static and relative keep content in the flow of the mail;
        // fixed, absolute and sticky could lay it over the page's controls.
        if (lname == "position") {
            // The value must be one plain word, so position:var(--x) is dropped too: what the
            // variable would give cannot be known here. "relative !important" passes, as the mark
            // has been cut off already.
            if (value.size() != 1 || !is_token(value[0], CssTokenType::ident)) return false;
            std::string v = lower_ascii(value[0].token.value);
            if (v != "static" && v != "relative") return false;
        }
        // Built apart from out, so a value refused halfway leaves no loose name and colon behind.
        std::string written;
        write_ident(written, name);
        written.push_back(':');
        if (!write_nodes(value, written, false)) return false;
        if (important) written += " !important";
        out += written;
        out.push_back(';');
        return true;
    }

    void declaration_list(const Span& nodes, std::string& out) const {
        // A refused declaration costs only itself: "color:red;behavior:x" gives "color:red;". The
        // result of declaration is therefore not looked at.
        for (const Span& d : split(nodes, CssTokenType::semicolon)) {
            declaration(d, out);
        }
    }

    // "sel, sel" put below the scope; selectors that are refused are left
    // out, and a rule without any is dropped.
    bool selectors(const Span& prelude, std::string& out) const {
        std::string written;
        for (const Span& s : split(prelude, CssTokenType::comma)) {
            if (s.empty()) continue;
            // A selector that starts with a combinator would reach the
            // scope's siblings ("scope ~ a"): refused.
            const CssNode& first = s[0];
            if (is_delim(first, '>') || is_delim(first, '+') || is_delim(first, '~') ||
                is_delim(first, '|')) {
                continue;
            }
            std::string one;
            // Only this selector is left out; the others of the list still make a rule.
            if (!write_nodes(s, one, true)) continue;
            if (!written.empty()) written.push_back(',');
            // The blank is the descendant combinator. With the scope "#m", the prelude "a, b"
            // becomes "#m a,#m b"; putting the scope once before the whole list would leave "b"
            // free to match anywhere on the page.
            written += policy_.scope_selector;
            written.push_back(' ');
            written += one;
        }
        if (written.empty()) return false;
        out += written;
        return true;
    }

    // Keyframe selectors: from, to and percentages.
    static bool keyframe_selectors(const Span& prelude, std::string& out) {
        std::string written;
        for (const Span& s : split(prelude, CssTokenType::comma)) {
            // Unlike in selectors, one bad step refuses the whole list, and an empty part counts
            // as bad. "from, 50%" is written as "from,50%".
            if (s.size() != 1) return false;
            const CssNode& n = s[0];
            if (is_token(n, CssTokenType::percentage)) {
                if (!written.empty()) written.push_back(',');
                written += n.token.number + "%";
            } else if (is_token(n, CssTokenType::ident) &&
                       (lower_ascii(n.token.value) == "from" || lower_ascii(n.token.value) == "to")) {
                if (!written.empty()) written.push_back(',');
                written += lower_ascii(n.token.value);
            } else {
                return false;
            }
        }
        out += written;
        return !written.empty();
    }

    void at_rule(const std::u32string& raw_name, const Span& prelude, const CssNode* block, int depth,
                 std::string& out) const {
        if (block == nullptr) return;  // @import, @charset, @namespace, "@layer a;": dropped
        std::string name = lower_ascii(raw_name);
        std::string body;
        std::string head;
        // The limit bounds the recursion between rules and at_rule: these blocks are kept at
        // depths 0 to 3, and one nested deeper is dropped with its contents. Names that match
        // neither branch write nothing.
        if ((name == "media" || name == "supports") && depth < 4) {
            if (!write_nodes(prelude, head, false)) return;
            rules(block->children, depth + 1, Mode::style, body);
            // With the scope "#m", "@media screen{a{color:red}}" has the body "#m a{color:red;}"
            // and is kept; if no rule inside survives, the shell is dropped as well.
            if (body.empty()) return;
            out += "@" + name + " " + head + "{\r\n" + body + "}\r\n";
        } else if (name == "keyframes" || name == "-webkit-keyframes" || name == "-moz-keyframes") {
            // The prelude must be a single node, the animation's name. Here an empty body does not
            // drop the rule.
            if (prelude.size() != 1 || !write_nodes(prelude, head, false)) return;
            rules(block->children, depth + 1, Mode::keyframes, body);
            out += "@" + name + " " + head + "{" + body + "}\r\n";
        }
    }

    // Walks one level of rules; depth counts the at-rules around it. Each round must move i past
    // what it has read, or the loop would not end.
    void rules(const Span& nodes, int depth, Mode mode, std::string& out) const {
        std::size_t i = 0;
        while (i < nodes.size()) {
            const CssNode& n = nodes[i];
            // Blanks and the old HTML comment marks may stand between rules. Inside a prelude the
            // marks are refused by forbidden_token.
            if (is_space(n) || is_token(n, CssTokenType::cdo) || is_token(n, CssTokenType::cdc)) {
                ++i;
                continue;
            }
            if (is_token(n, CssTokenType::at_keyword)) {
                std::size_t j = i + 1;
                while (j < nodes.size() && !is_token(nodes[j], CssTokenType::semicolon) && !is_curly(nodes[j])) ++j;
                // Points into nodes, which stays unchanged during the call. Null means that the
                // at-rule ended at a semicolon or at the end of the input.
                const CssNode* block = j < nodes.size() && is_curly(nodes[j]) ? &nodes[j] : nullptr;
                at_rule(n.token.value, trimmed(nodes, i + 1, j), block, depth, out);
                i = j + 1;
                continue;
            }
            // Everything up to the next curly block is the prelude, semicolons included. In
            // "a;b{color:red}" the prelude is thus "a;b", which write_nodes refuses, and the rule
            // goes.
            std::size_t j = i;
            while (j < nodes.size() && !is_curly(nodes[j])) ++j;
            if (j == nodes.size()) return;  // a prelude without a block is no rule
            Span prelude = trimmed(nodes, i, j);
            std::string head;
            bool ok = mode == Mode::style ? selectors(prelude, head) : keyframe_selectors(prelude, head);
            if (ok) {
                std::string body;
                // The block is read as declarations only, so rules nested inside a style rule are
                // not written.
                declaration_list(nodes[j].children, body);
                if (!body.empty()) out += head + "{" + body + "}\r\n";
            }
            // Goes on behind the block even when the rule was refused, so one bad rule does not
            // take the following ones with it.
            i = j + 1;
        }
    }

    // Only a reference: the policy must outlive the writer. The two functions below meet this by
    // using a temporary writer within a single call.
    const CssPolicy& policy_;
};

}  // namespace

std::string write_style_sheet(const std::vector<CssNode>& nodes, const CssPolicy& policy) {
    return StyleWriter(policy).style_sheet(nodes);
}

std::string write_style_declarations(const std::vector<CssNode>& nodes, const CssPolicy& policy) {
    return StyleWriter(policy).declarations(nodes);
}

}  // namespace qavo

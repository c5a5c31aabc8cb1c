#include "sanitizer/css_sanitizer.h"

#include <vector>

#include "common/text.h"
#include "text/shift_jis_code_points.h"
#include "sanitizer/html_character_references.h"

namespace qavo {
namespace {

// ---------------------------------------------------------------- tokens

enum class Tok {
    ident, function, at_keyword, hash, string, bad_string, url, bad_url, delim,
    number, percentage, dimension, whitespace, cdo, cdc, colon, semicolon, comma,
    open_square, close_square, open_paren, close_paren, open_curly, close_curly,
};

struct CssToken {
    Tok type = Tok::delim;
    std::u32string value;  // name, string, url, unit; the character of a delim
    std::string number;    // numeric part as written (ASCII)
};

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char32_t c) { return is_letter(c) || c == '_' || c >= 0x80; }
bool is_name_char(char32_t c) { return is_name_start(c) || is_digit(c) || c == '-'; }
bool is_newline(char32_t c) { return c == '\n'; }
bool is_css_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_non_printable(char32_t c) { return c <= 8 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

std::string lower_ascii(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(ascii_lower(c)) : '\x80');
    return out;
}

class CssTokenizer {
public:
    explicit CssTokenizer(const std::u32string& text) : s_(text) {}

    std::vector<CssToken> run() {
        std::vector<CssToken> tokens;
        for (;;) {
            // A comment is read as a blank: what it separated stays apart.
            bool blank = false;
            for (;;) {
                if (at(0) == '/' && at(1) == '*') {
                    std::size_t close = s_.find(U"*/", p_ + 2);
                    p_ = close == std::u32string::npos ? s_.size() : close + 2;
                    blank = true;
                } else if (p_ < s_.size() && is_css_space(s_[p_])) {
                    ++p_;
                    blank = true;
                } else {
                    break;
                }
            }
            if (blank) tokens.push_back({Tok::whitespace, {}, {}});
            if (p_ >= s_.size()) break;
            tokens.push_back(next());
        }
        return tokens;
    }

private:
    char32_t at(std::size_t ahead) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : 0; }
    bool more(std::size_t ahead) const { return p_ + ahead < s_.size(); }
    bool valid_escape(std::size_t ahead) const {
        return at(ahead) == '\\' && !(more(ahead + 1) && is_newline(at(ahead + 1)));
    }
    bool starts_ident(std::size_t ahead) const {
        char32_t c = at(ahead);
        if (!more(ahead)) return false;
        if (c == '-') {
            return (more(ahead + 1) && (is_name_start(at(ahead + 1)) || at(ahead + 1) == '-')) ||
                   valid_escape(ahead + 1);
        }
        if (is_name_start(c)) return true;
        return valid_escape(ahead);
    }
    bool starts_number(std::size_t ahead) const {
        char32_t c = at(ahead);
        if (!more(ahead)) return false;
        if (c == '+' || c == '-') {
            return is_digit(at(ahead + 1)) || (at(ahead + 1) == '.' && is_digit(at(ahead + 2)));
        }
        if (c == '.') return is_digit(at(ahead + 1));
        return is_digit(c);
    }

    char32_t consume_escape() {  // behind the backslash
        if (p_ >= s_.size()) return 0xFFFD;
        char32_t c = s_[p_++];
        if (!is_hex(c)) return c;
        char32_t value = 0;
        int digits = 0;
        --p_;
        while (digits < 6 && more(0) && is_hex(at(0))) {
            char32_t d = at(0);
            value = value * 16 + (is_digit(d) ? d - '0' : ascii_lower(d) - 'a' + 10);
            ++p_;
            ++digits;
        }
        if (more(0) && is_css_space(at(0))) ++p_;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
        return value;
    }

    std::u32string consume_name() {
        std::u32string name;
        for (;;) {
            if (more(0) && is_name_char(at(0))) {
                name.push_back(s_[p_++]);
            } else if (valid_escape(0)) {
                ++p_;
                name.push_back(consume_escape());
            } else {
                return name;
            }
        }
    }

    CssToken consume_numeric() {
        std::string repr;
        auto take = [&] { repr.push_back(static_cast<char>(s_[p_++])); };
        if (at(0) == '+' || at(0) == '-') take();
        while (more(0) && is_digit(at(0))) take();
        if (at(0) == '.' && is_digit(at(1))) {
            take();
            while (more(0) && is_digit(at(0))) take();
        }
        if ((at(0) == 'e' || at(0) == 'E') &&
            (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
            take();
            if (at(0) == '+' || at(0) == '-') take();
            while (more(0) && is_digit(at(0))) take();
        }
        CssToken token{Tok::number, {}, repr};
        if (starts_ident(0)) {
            token.type = Tok::dimension;
            token.value = consume_name();
        } else if (at(0) == '%' && more(0)) {
            ++p_;
            token.type = Tok::percentage;
        }
        return token;
    }

    CssToken consume_string(char32_t quote) {
        CssToken token{Tok::string, {}, {}};
        for (;;) {
            if (!more(0)) return token;
            char32_t c = s_[p_];
            if (c == quote) {
                ++p_;
                return token;
            }
            if (is_newline(c)) {
                token.type = Tok::bad_string;
                return token;
            }
            ++p_;
            if (c == '\\') {
                if (!more(0)) continue;
                if (is_newline(at(0))) {
                    ++p_;
                    continue;
                }
                token.value.push_back(consume_escape());
            } else {
                token.value.push_back(c);
            }
        }
    }

    void consume_bad_url_rest() {
        while (more(0)) {
            if (at(0) == ')') {
                ++p_;
                return;
            }
            if (valid_escape(0)) {
                ++p_;
                consume_escape();
            } else {
                ++p_;
            }
        }
    }

    CssToken consume_url() {
        CssToken token{Tok::url, {}, {}};
        while (more(0) && is_css_space(at(0))) ++p_;
        for (;;) {
            if (!more(0)) return token;
            char32_t c = s_[p_];
            if (c == ')') {
                ++p_;
                return token;
            }
            if (is_css_space(c)) {
                while (more(0) && is_css_space(at(0))) ++p_;
                if (!more(0) || at(0) == ')') {
                    if (more(0)) ++p_;
                    return token;
                }
                consume_bad_url_rest();
                return {Tok::bad_url, {}, {}};
            }
            if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
                consume_bad_url_rest();
                return {Tok::bad_url, {}, {}};
            }
            if (c == '\\') {
                if (!valid_escape(0)) {
                    consume_bad_url_rest();
                    return {Tok::bad_url, {}, {}};
                }
                ++p_;
                token.value.push_back(consume_escape());
                continue;
            }
            token.value.push_back(c);
            ++p_;
        }
    }

    CssToken consume_ident_like() {
        std::u32string name = consume_name();
        if (lower_ascii(name) == "url" && at(0) == '(') {
            ++p_;
            while (is_css_space(at(0)) && is_css_space(at(1))) ++p_;
            char32_t c = at(0);
            char32_t d = at(1);
            if (c == '"' || c == '\'' || (is_css_space(c) && (d == '"' || d == '\''))) {
                return {Tok::function, name, {}};
            }
            return consume_url();
        }
        if (at(0) == '(' && more(0)) {
            ++p_;
            return {Tok::function, name, {}};
        }
        return {Tok::ident, name, {}};
    }

    CssToken next() {
        char32_t c = s_[p_];
        auto single = [&](Tok type) {
            ++p_;
            return CssToken{type, {}, {}};
        };
        switch (c) {
            case '"':
            case '\'':
                ++p_;
                return consume_string(c);
            case '#':
                if (more(1) && (is_name_char(at(1)) || valid_escape(1))) {
                    ++p_;
                    return {Tok::hash, consume_name(), {}};
                }
                break;
            case '(': return single(Tok::open_paren);
            case ')': return single(Tok::close_paren);
            case '[': return single(Tok::open_square);
            case ']': return single(Tok::close_square);
            case '{': return single(Tok::open_curly);
            case '}': return single(Tok::close_curly);
            case ',': return single(Tok::comma);
            case ':': return single(Tok::colon);
            case ';': return single(Tok::semicolon);
            case '+':
            case '.':
                if (starts_number(0)) return consume_numeric();
                break;
            case '-':
                if (starts_number(0)) return consume_numeric();
                if (at(1) == '-' && at(2) == '>') {
                    p_ += 3;
                    return {Tok::cdc, {}, {}};
                }
                if (starts_ident(0)) return consume_ident_like();
                break;
            case '<':
                if (at(1) == '!' && at(2) == '-' && at(3) == '-') {
                    p_ += 4;
                    return {Tok::cdo, {}, {}};
                }
                break;
            case '@':
                if (starts_ident(1)) {
                    ++p_;
                    return {Tok::at_keyword, consume_name(), {}};
                }
                break;
            case '\\':
                if (valid_escape(0)) return consume_ident_like();
                break;
            default:
                if (is_digit(c)) return consume_numeric();
                if (is_name_start(c)) return consume_ident_like();
        }
        ++p_;
        return {Tok::delim, std::u32string(1, c), {}};
    }

    const std::u32string& s_;
    std::size_t p_ = 0;
};

// ---------------------------------------------------------------- blocks

// A component value: a token, or a function or bracket block with what it
// holds. Blocks deeper than kMaxDepth are not kept (too_deep), and whatever
// holds one is dropped: no mail needs them, and the checks stay bounded.
struct CssNode {
    enum class Kind { token, function, block };
    Kind kind = Kind::token;
    CssToken token;  // the token; the function token; the opening bracket
    std::vector<CssNode> children;
    bool too_deep = false;
};

constexpr int kMaxDepth = 24;

Tok closer_of(Tok open) {
    switch (open) {
        case Tok::open_curly: return Tok::close_curly;
        case Tok::open_square: return Tok::close_square;
        default: return Tok::close_paren;  // "(" and functions
    }
}

bool opens_block(Tok t) {
    return t == Tok::open_curly || t == Tok::open_square || t == Tok::open_paren || t == Tok::function;
}

// Skips to behind the closer of a block that is not kept, honouring the
// blocks inside it (each ends only at its own closer, as in the parser).
void skip_block(const std::vector<CssToken>& tokens, std::size_t& i, Tok closer) {
    std::vector<Tok> expected{closer};
    while (i < tokens.size() && !expected.empty()) {
        Tok t = tokens[i++].type;
        if (t == expected.back()) {
            expected.pop_back();
        } else if (opens_block(t)) {
            expected.push_back(closer_of(t));
        }
    }
}

std::vector<CssNode> parse_nodes(const std::vector<CssToken>& tokens, std::size_t& i,
                                 bool has_closer, Tok closer, int depth) {
    std::vector<CssNode> nodes;
    while (i < tokens.size()) {
        const CssToken& token = tokens[i];
        if (has_closer && token.type == closer) {
            ++i;
            return nodes;
        }
        CssNode node;
        node.token = token;
        ++i;
        if (opens_block(token.type)) {
            node.kind = token.type == Tok::function ? CssNode::Kind::function : CssNode::Kind::block;
            if (depth >= kMaxDepth) {
                node.too_deep = true;
                skip_block(tokens, i, closer_of(token.type));
            } else {
                node.children = parse_nodes(tokens, i, true, closer_of(token.type), depth + 1);
            }
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Shift_JIS text (with code point marks) as Unicode code points, as a
// browser decodes it; line ends become LF, as CSS reads them.
std::u32string css_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out.push_back('\n');
            i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == '\f') {
            out.push_back('\n');
            ++i;
        } else if (c < 0x80) {
            out.push_back(c);
            ++i;
        } else if (text[i] == kCodePointMark) {
            out.push_back(read_code_point_mark(text, i));
        } else if (is_lead_byte(c) && i + 1 < text.size() &&
                   is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
            char32_t cp = shift_jis_pair_code_point(c, static_cast<unsigned char>(text[i + 1]));
            out.push_back(cp == 0 ? 0xFFFD : cp);
            i += 2;
        } else if (c >= 0xA1 && c <= 0xDF) {
            out.push_back(0xFF61 + (c - 0xA1));  // half-width katakana
            ++i;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

std::vector<CssNode> parse(std::string_view text) {
    std::u32string code_points = css_code_points(text);
    std::vector<CssToken> tokens = CssTokenizer(code_points).run();
    std::size_t i = 0;
    return parse_nodes(tokens, i, false, Tok::close_paren, 0);
}

// ---------------------------------------------------------------- writing

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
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

std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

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

bool is_plain_name_char(char32_t c) { return is_letter(c) || is_digit(c) || c == '-' || c == '_'; }

// Writes a name so that it reads back as the same name: every character
// outside [-_0-9A-Za-z] as an escape, and the starts that would read as a
// number or as no name at all (a digit, "-" and a digit, "-" alone).
void write_name(std::string& out, const std::u32string& name, bool ident_start) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        bool leading_digit = ident_start && is_digit(c) && (i == 0 || (i == 1 && name[0] == '-'));
        bool lone_dash = ident_start && i == 0 && c == '-' && name.size() == 1;
        if (c == 0) c = 0xFFFD;
        if (!is_plain_name_char(c) || leading_digit || lone_dash) {
            write_hex_escape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

void write_ident(std::string& out, const std::u32string& name) { write_name(out, name, true); }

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
                         (is_digit(unit[1]) || ((unit[1] == '+' || unit[1] == '-') &&
                                                unit.size() > 2 && is_digit(unit[2])));
    if (exponent_like) {
        write_hex_escape(out, unit[0]);
        write_name(out, unit.substr(1), false);
    } else {
        write_ident(out, unit);
    }
}

// ---------------------------------------------------------------- checks

class StyleWriter {
public:
    explicit StyleWriter(const CssPolicy& policy) : policy_(policy) {}

    std::string style_sheet(const std::vector<CssNode>& nodes) {
        std::string out;
        rules(nodes, 0, Mode::style, out);
        return out;
    }

    std::string declarations(const std::vector<CssNode>& nodes) {
        std::string out;
        declaration_list(nodes, out);
        return out;
    }

private:
    enum class Mode { style, keyframes };

    static bool is_space(const CssNode& n) { return n.kind == CssNode::Kind::token && n.token.type == Tok::whitespace; }
    static bool is_token(const CssNode& n, Tok t) { return n.kind == CssNode::Kind::token && n.token.type == t; }
    static bool is_delim(const CssNode& n, char32_t c) {
        return is_token(n, Tok::delim) && n.token.value.size() == 1 && n.token.value[0] == c;
    }
    static bool is_curly(const CssNode& n) { return n.kind == CssNode::Kind::block && n.token.type == Tok::open_curly; }

    using Span = std::vector<CssNode>;

    static Span trimmed(const Span& nodes, std::size_t from, std::size_t to) {
        while (from < to && is_space(nodes[from])) ++from;
        while (to > from && is_space(nodes[to - 1])) --to;
        return Span(nodes.begin() + static_cast<std::ptrdiff_t>(from),
                    nodes.begin() + static_cast<std::ptrdiff_t>(to));
    }

    static std::vector<Span> split(const Span& nodes, Tok separator) {
        std::vector<Span> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= nodes.size(); ++i) {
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
        if (n.kind != CssNode::Kind::token) return false;
        switch (n.token.type) {
            case Tok::bad_string: case Tok::bad_url: case Tok::close_paren:
            case Tok::close_square: case Tok::close_curly: case Tok::at_keyword:
            case Tok::semicolon: case Tok::cdo: case Tok::cdc:
                return true;
            case Tok::delim:
                return is_delim(n, '<') || is_delim(n, '\\');
            default:
                return false;
        }
    }

    bool url_allowed(const std::u32string& url, std::u32string& rewritten) const {
        std::string utf8;
        for (char32_t c : url) append_utf8(utf8, c);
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
            for (const char* refused : kRefused) {
                if (name == refused) return false;
            }
            if (name == "url") {
                Span args = trimmed(n.children, 0, n.children.size());
                if (args.size() != 1 || !is_token(args[0], Tok::string)) return false;
                return write_url(args[0].token.value, out);
            }
            write_ident(out, t.value);
            out.push_back('(');
            if (!write_nodes(n.children, out, in_selector)) return false;
            out.push_back(')');
            return true;
        }
        if (n.kind == CssNode::Kind::block) {
            if (in_selector && t.type == Tok::open_square && !harmless_attribute_selector(n)) return false;
            out.push_back(t.type == Tok::open_square ? '[' : '(');
            if (!write_nodes(n.children, out, in_selector)) return false;
            out.push_back(t.type == Tok::open_square ? ']' : ')');
            return true;
        }
        switch (t.type) {
            case Tok::ident: write_ident(out, t.value); break;
            case Tok::at_keyword: return false;
            case Tok::hash: out.push_back('#'); write_name(out, t.value, false); break;
            case Tok::string: write_string(out, t.value); break;
            case Tok::url: return write_url(t.value, out);
            case Tok::delim:
                if (in_selector && t.value[0] == '&') return false;
                if (t.value[0] >= 0x80) return false;
                out.push_back(static_cast<char>(t.value[0]));
                break;
            case Tok::number: out += t.number; break;
            case Tok::percentage: out += t.number; out.push_back('%'); break;
            case Tok::dimension: out += t.number; write_dimension_unit(out, t.value); break;
            case Tok::whitespace: out.push_back(' '); break;
            case Tok::colon: out.push_back(':'); break;
            case Tok::comma: out.push_back(','); break;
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
        if (inside.empty() || !is_token(inside[0], Tok::ident)) return false;  // also "*|a", "|a"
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
        if (d.empty() || !is_token(d[0], Tok::ident)) return false;
        std::size_t i = 1;
        while (i < d.size() && is_space(d[i])) ++i;
        if (i >= d.size() || !is_token(d[i], Tok::colon)) return false;
        Span value = trimmed(d, i + 1, d.size());
        bool important = false;
        if (value.size() >= 2 && is_token(value.back(), Tok::ident) &&
            lower_ascii(value.back().token.value) == "important") {
            std::size_t bang = value.size() - 2;
            while (bang > 0 && is_space(value[bang])) --bang;
            if (is_delim(value[bang], '!')) {
                important = true;
                value = trimmed(value, 0, bang);
            }
        }
        const std::u32string& name = d[0].token.value;
        std::string lname = lower_ascii(name);
        bool custom = lname.size() > 2 && lname[0] == '-' && lname[1] == '-';
        if (value.empty() && !custom) return false;
        static const char* const kRefused[] = {"behavior", "-ms-behavior", "-moz-binding", "binding"};
        for (const char* refused : kRefused) {
            if (lname == refused) return false;
        }
        // Only static and relative keep content in the flow of the mail;
        // fixed, absolute and sticky could lay it over the page's controls.
        if (lname == "position") {
            if (value.size() != 1 || !is_token(value[0], Tok::ident)) return false;
            std::string v = lower_ascii(value[0].token.value);
            if (v != "static" && v != "relative") return false;
        }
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
        for (const Span& d : split(nodes, Tok::semicolon)) {
            declaration(d, out);
        }
    }

    // "sel, sel" put below the scope; selectors that are refused are left
    // out, and a rule without any is dropped.
    bool selectors(const Span& prelude, std::string& out) const {
        std::string written;
        for (const Span& s : split(prelude, Tok::comma)) {
            if (s.empty()) continue;
            // A selector that starts with a combinator would reach the
            // scope's siblings ("scope ~ a"): refused.
            const CssNode& first = s[0];
            if (is_delim(first, '>') || is_delim(first, '+') || is_delim(first, '~') ||
                is_delim(first, '|')) {
                continue;
            }
            std::string one;
            if (!write_nodes(s, one, true)) continue;
            if (!written.empty()) written.push_back(',');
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
        for (const Span& s : split(prelude, Tok::comma)) {
            if (s.size() != 1) return false;
            const CssNode& n = s[0];
            if (is_token(n, Tok::percentage)) {
                if (!written.empty()) written.push_back(',');
                written += n.token.number + "%";
            } else if (is_token(n, Tok::ident) &&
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
        if ((name == "media" || name == "supports") && depth < 4) {
            if (!write_nodes(prelude, head, false)) return;
            rules(block->children, depth + 1, Mode::style, body);
            if (body.empty()) return;
            out += "@" + name + " " + head + "{\r\n" + body + "}\r\n";
        } else if (name == "keyframes" || name == "-webkit-keyframes" || name == "-moz-keyframes") {
            if (prelude.size() != 1 || !write_nodes(prelude, head, false)) return;
            rules(block->children, depth + 1, Mode::keyframes, body);
            out += "@" + name + " " + head + "{" + body + "}\r\n";
        }
    }

    void rules(const Span& nodes, int depth, Mode mode, std::string& out) const {
        std::size_t i = 0;
        while (i < nodes.size()) {
            const CssNode& n = nodes[i];
            if (is_space(n) || is_token(n, Tok::cdo) || is_token(n, Tok::cdc)) {
                ++i;
                continue;
            }
            if (is_token(n, Tok::at_keyword)) {
                std::size_t j = i + 1;
                while (j < nodes.size() && !is_token(nodes[j], Tok::semicolon) && !is_curly(nodes[j])) ++j;
                const CssNode* block = j < nodes.size() && is_curly(nodes[j]) ? &nodes[j] : nullptr;
                at_rule(n.token.value, trimmed(nodes, i + 1, j), block, depth, out);
                i = j + 1;
                continue;
            }
            std::size_t j = i;
            while (j < nodes.size() && !is_curly(nodes[j])) ++j;
            if (j == nodes.size()) return;  // a prelude without a block is no rule
            Span prelude = trimmed(nodes, i, j);
            std::string head;
            bool ok = mode == Mode::style ? selectors(prelude, head) : keyframe_selectors(prelude, head);
            if (ok) {
                std::string body;
                declaration_list(nodes[j].children, body);
                if (!body.empty()) out += head + "{" + body + "}\r\n";
            }
            i = j + 1;
        }
    }

    const CssPolicy& policy_;
};

}  // namespace

std::string sanitize_style_sheet(std::string_view text, const CssPolicy& policy) {
    return StyleWriter(policy).style_sheet(parse(text));
}

std::string sanitize_style_declarations(std::string_view text, const CssPolicy& policy) {
    return StyleWriter(policy).declarations(parse(text));
}

}  // namespace qavo

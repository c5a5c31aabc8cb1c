/*
 * Turns Shift_JIS style text into a tree of CSS component values in three passes. css_code_points
 * decodes the bytes and folds line ends to LF, so the tokenizer needs to know just one newline.
 * CssTokenizer then walks the code points with a single position p_: run handles blanks and
 * comments and hands the rest to next, which picks a consume method by the first character.
 * parse_nodes finally recurses over the tokens, sharing one index by reference with skip_block,
 * which takes over at kCssMaxDepth. Unclosed comments, strings and blocks end with the text
 * instead of failing.
 */
#include "sanitizer/css_tokenizer.h"

#include "common/text.h"
#include "text/shift_jis_code_points.h"
#include "sanitizer/html_character_references.h"

namespace qavo {
namespace {

bool is_hex(char32_t c) { return is_css_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Everything from 0x80 on counts, U+FFFD included, so an undecodable byte becomes part of a name
// instead of splitting it.
bool is_name_start(char32_t c) { return is_css_letter(c) || c == '_' || c >= 0x80; }
bool is_name_char(char32_t c) { return is_name_start(c) || is_css_digit(c) || c == '-'; }
bool is_newline(char32_t c) { return c == '\n'; }
bool is_css_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }
// The gap at 0x09 and 0x0A holds the blanks that is_css_space covers; 0x0C and 0x0D have already
// become LF in css_code_points.
bool is_non_printable(char32_t c) { return c <= 8 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Good for one run: it leaves p_ at the end of the text, so a second call would return no tokens.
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
            if (blank) tokens.push_back({CssTokenType::whitespace, {}, {}});
            if (p_ >= s_.size()) break;
            tokens.push_back(next());
        }
        return tokens;
    }

private:
    // Past the end this gives 0, the same as a NUL in the text; callers that must tell the two
    // apart ask more as well.
    char32_t at(std::size_t ahead) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : 0; }
    bool more(std::size_t ahead) const { return p_ + ahead < s_.size(); }
    // A backslash at the very end of the text counts as an escape, for which consume_escape gives
    // U+FFFD; one before a newline does not count.
    bool valid_escape(std::size_t ahead) const {
        return at(ahead) == '\\' && !(more(ahead + 1) && is_newline(at(ahead + 1)));
    }
    // Looks ahead without moving p_. A lone "-" starts no name: it needs a name start, a second
    // "-" or an escape behind it.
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
    // A sign or a dot counts only with a digit behind it: "+.5" starts a number, "+a" and "." do
    // not.
    bool starts_number(std::size_t ahead) const {
        char32_t c = at(ahead);
        if (!more(ahead)) return false;
        if (c == '+' || c == '-') {
            return is_css_digit(at(ahead + 1)) || (at(ahead + 1) == '.' && is_css_digit(at(ahead + 2)));
        }
        if (c == '.') return is_css_digit(at(ahead + 1));
        return is_css_digit(c);
    }

    // Moves p_ behind the whole escape. A character that is no hexadecimal digit stands for
    // itself, which is how an escaped quote gets into a string without ending it.
    char32_t consume_escape() {  // behind the backslash
        if (p_ >= s_.size()) return 0xFFFD;
        char32_t c = s_[p_++];
        if (!is_hex(c)) return c;
        char32_t value = 0;
        int digits = 0;
        // Puts the first digit back so that the loop counts it among the six it may take; six
        // digits cannot overflow the value.
        --p_;
        while (digits < 6 && more(0) && is_hex(at(0))) {
            char32_t d = at(0);
            value = value * 16 + (is_css_digit(d) ? d - '0' : ascii_lower(d) - 'a' + 10);
            ++p_;
            ++digits;
        }
        // One blank ends the digits and belongs to the escape: "\41 b" gives "A" and then "b",
        // with no whitespace between them.
        if (more(0) && is_css_space(at(0))) ++p_;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
        return value;
    }

    // Returns the name with its escapes resolved, so later comparisons see "url" for "u\72l". It
    // comes back empty, with p_ unmoved, when no name starts here.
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

    // The caller has checked starts_number. The characters taken into repr are signs, digits, "."
    // and "e", so the narrowing to char loses nothing.
    CssToken consume_numeric() {
        std::string repr;
        auto take = [&] { repr.push_back(static_cast<char>(s_[p_++])); };
        if (at(0) == '+' || at(0) == '-') take();
        while (more(0) && is_css_digit(at(0))) take();
        // The dot needs a digit behind it: "1.5" is one number, while "1." is the number 1 and
        // then a delim.
        if (at(0) == '.' && is_css_digit(at(1))) {
            take();
            while (more(0) && is_css_digit(at(0))) take();
        }
        // An "e" is an exponent only if digits follow, after an optional sign: "1e3" is a number,
        // while "1em" is the number 1 with the unit "em".
        if ((at(0) == 'e' || at(0) == 'E') &&
            (is_css_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_css_digit(at(2))))) {
            take();
            if (at(0) == '+' || at(0) == '-') take();
            while (more(0) && is_css_digit(at(0))) take();
        }
        CssToken token{CssTokenType::number, {}, repr};
        if (starts_ident(0)) {
            token.type = CssTokenType::dimension;
            token.value = consume_name();
        } else if (at(0) == '%' && more(0)) {
            ++p_;
            token.type = CssTokenType::percentage;
        }
        return token;
    }

    // Called with p_ behind the opening quote. The end of the text closes the string like a quote
    // would.
    CssToken consume_string(char32_t quote) {
        CssToken token{CssTokenType::string, {}, {}};
        for (;;) {
            if (!more(0)) return token;
            char32_t c = s_[p_];
            if (c == quote) {
                ++p_;
                return token;
            }
            // The newline stays unread, so run makes it a whitespace token behind the bad string,
            // and what follows is tokenized as ordinary CSS again.
            if (is_newline(c)) {
                token.type = CssTokenType::bad_string;
                return token;
            }
            ++p_;
            if (c == '\\') {
                // A backslash that ends the text adds nothing to the string, and an escaped
                // newline joins the two lines without a trace.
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

    // Skips to behind the next ")" so that tokenizing resumes where the broken url ends. Escapes
    // are consumed whole, because an escaped ")" does not end it.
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

    // Reads an unquoted address, with p_ behind "url(". Blanks around it are dropped: "url( a.png
    // )" has the value "a.png".
    CssToken consume_url() {
        CssToken token{CssTokenType::url, {}, {}};
        while (more(0) && is_css_space(at(0))) ++p_;
        for (;;) {
            if (!more(0)) return token;
            char32_t c = s_[p_];
            if (c == ')') {
                ++p_;
                return token;
            }
            // Blanks may stand only before the closer or the end of the text; "url(a b)" is a bad
            // url.
            if (is_css_space(c)) {
                while (more(0) && is_css_space(at(0))) ++p_;
                if (!more(0) || at(0) == ')') {
                    if (more(0)) ++p_;
                    return token;
                }
                consume_bad_url_rest();
                return {CssTokenType::bad_url, {}, {}};
            }
            if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
                consume_bad_url_rest();
                return {CssTokenType::bad_url, {}, {}};
            }
            if (c == '\\') {
                if (!valid_escape(0)) {
                    consume_bad_url_rest();
                    return {CssTokenType::bad_url, {}, {}};
                }
                ++p_;
                token.value.push_back(consume_escape());
                continue;
            }
            token.value.push_back(c);
            ++p_;
        }
    }

    // A name directly followed by "(" is a function, and its token includes the bracket, so the
    // parser must treat the token itself as an opener.
    CssToken consume_ident_like() {
        std::u32string name = consume_name();
        if (lower_ascii(name) == "url" && at(0) == '(') {
            ++p_;
            while (is_css_space(at(0)) && is_css_space(at(1))) ++p_;
            char32_t c = at(0);
            char32_t d = at(1);
            // A quoted address makes "url(" an ordinary function with a string inside. The loop
            // above leaves at most one blank unread, which run then turns into a whitespace token.
            if (c == '"' || c == '\'' || (is_css_space(c) && (d == '"' || d == '\''))) {
                return {CssTokenType::function, name, {}};
            }
            return consume_url();
        }
        if (at(0) == '(' && more(0)) {
            ++p_;
            return {CssTokenType::function, name, {}};
        }
        return {CssTokenType::ident, name, {}};
    }

    // Needs p_ before the end and not on a blank or a comment; run sees to both. Each path
    // consumes at least one character, so run is sure to finish.
    CssToken next() {
        char32_t c = s_[p_];
        auto single = [&](CssTokenType type) {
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
                    return {CssTokenType::hash, consume_name(), {}};
                }
                break;
            case '(': return single(CssTokenType::open_paren);
            case ')': return single(CssTokenType::close_paren);
            case '[': return single(CssTokenType::open_square);
            case ']': return single(CssTokenType::close_square);
            case '{': return single(CssTokenType::open_curly);
            case '}': return single(CssTokenType::close_curly);
            case ',': return single(CssTokenType::comma);
            case ':': return single(CssTokenType::colon);
            case ';': return single(CssTokenType::semicolon);
            case '+':
            case '.':
                if (starts_number(0)) return consume_numeric();
                break;
            case '-':
                if (starts_number(0)) return consume_numeric();
                // Tested before starts_ident, which would take the "--" of "-->" for the start of
                // a name.
                if (at(1) == '-' && at(2) == '>') {
                    p_ += 3;
                    return {CssTokenType::cdc, {}, {}};
                }
                if (starts_ident(0)) return consume_ident_like();
                break;
            case '<':
                if (at(1) == '!' && at(2) == '-' && at(3) == '-') {
                    p_ += 4;
                    return {CssTokenType::cdo, {}, {}};
                }
                break;
            case '@':
                if (starts_ident(1)) {
                    ++p_;
                    return {CssTokenType::at_keyword, consume_name(), {}};
                }
                break;
            case '\\':
                if (valid_escape(0)) return consume_ident_like();
                break;
            default:
                if (is_css_digit(c)) return consume_numeric();
                if (is_name_start(c)) return consume_ident_like();
        }
        // Reached by characters that begin nothing longer, such as "#" before a blank or a "+"
        // without a number.
        ++p_;
        return {CssTokenType::delim, std::u32string(1, c), {}};
    }

    // Held by reference, so the text must outlive the tokenizer; the tokens own copies of what
    // they need.
    const std::u32string& s_;
    std::size_t p_ = 0;
};

CssTokenType closer_of(CssTokenType open) {
    switch (open) {
        case CssTokenType::open_curly: return CssTokenType::close_curly;
        case CssTokenType::open_square: return CssTokenType::close_square;
        default: return CssTokenType::close_paren;  // "(" and functions
    }
}

// Must agree with closer_of, whose default branch answers ")" for whatever else it is given.
bool opens_block(CssTokenType t) {
    return t == CssTokenType::open_curly || t == CssTokenType::open_square || t == CssTokenType::open_paren || t == CssTokenType::function;
}

// Skips to behind the closer of a block that is not kept, honouring the
// blocks inside it (each ends only at its own closer, as in the parser).
void skip_block(const std::vector<CssToken>& tokens, std::size_t& i, CssTokenType closer) {
    // Starts behind the opener. With an explicit stack in place of recursion, nesting depth costs
    // heap and not call stack. In "( [ ) ] )" the first ")" is passed over, because "]" is
    // expected at that point.
    std::vector<CssTokenType> expected{closer};
    while (i < tokens.size() && !expected.empty()) {
        CssTokenType t = tokens[i++].type;
        if (t == expected.back()) {
            expected.pop_back();
        } else if (opens_block(t)) {
            expected.push_back(closer_of(t));
        }
    }
}

// Reads siblings until the closer, or to the end of the tokens if has_closer is false or the
// closer is absent. On return i is behind the closer, ready for the caller's next sibling.
std::vector<CssNode> parse_nodes(const std::vector<CssToken>& tokens, std::size_t& i,
                                 bool has_closer, CssTokenType closer, int depth) {
    std::vector<CssNode> nodes;
    while (i < tokens.size()) {
        const CssToken& token = tokens[i];
        // A closer of another kind does not end the block; it becomes a plain token node among the
        // children.
        if (has_closer && token.type == closer) {
            ++i;
            return nodes;
        }
        CssNode node;
        node.token = token;
        ++i;
        if (opens_block(token.type)) {
            node.kind = token.type == CssTokenType::function ? CssNode::Kind::function : CssNode::Kind::block;
            // Top-level nodes have depth 0, so 24 nested blocks keep their children and the 25th
            // is marked and skipped. This also bounds the recursion.
            if (depth >= kCssMaxDepth) {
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

}  // namespace

// Gives one byte per code point. Lookalikes that Unicode case folding would map to ASCII, such as
// the Kelvin sign for "k", become 0x80 and match no keyword.
std::string lower_ascii(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(ascii_lower(c)) : '\x80');
    return out;
}

// The order of the branches matters: ASCII and marks are settled before the byte pairs, and single
// bytes come last.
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
            // Moves i itself: behind a well-formed mark, or by one byte for a stray one.
            out.push_back(read_code_point_mark(text, i));
        } else if (is_lead_byte(c) && i + 1 < text.size() &&
                   is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
            // Taken only with a valid trail byte. Otherwise the lead byte alone becomes U+FFFD
            // below and the next byte is read on its own, so a quote or bracket there is not
            // swallowed.
            char32_t cp = shift_jis_pair_code_point(c, static_cast<unsigned char>(text[i + 1]));
            out.push_back(cp == 0 ? 0xFFFD : cp);
            i += 2;
        } else if (c >= 0xA1 && c <= 0xDF) {
            // Byte 0xB1, for example, gives 0xFF61 + 0x10 = U+FF71.
            out.push_back(0xFF61 + (c - 0xA1));  // half-width katakana
            ++i;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

std::vector<CssToken> tokenize_css(const std::u32string& text) { return CssTokenizer(text).run(); }

// At the top level there is no closer, so the one passed is ignored and a stray ")" becomes a
// token node. The nodes copy their tokens and do not refer to the local vectors.
std::vector<CssNode> parse_css(std::string_view text) {
    std::u32string code_points = css_code_points(text);
    std::vector<CssToken> tokens = tokenize_css(code_points);
    std::size_t i = 0;
    return parse_nodes(tokens, i, false, CssTokenType::close_paren, 0);
}

}  // namespace qavo

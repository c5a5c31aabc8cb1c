// The reading half of the CSS sanitiser: style text as a browser's CSS
// parser reads it. Shift_JIS text (with character marks) becomes Unicode
// code points, the code points become tokens (comments read as blanks,
// escapes resolved, numbers, dimensions, strings, url() and their bad
// forms), and the tokens become component values: tokens, and function and
// bracket blocks with what they hold. Blocks nested deeper than
// kCssMaxDepth are not kept, so whatever reads the values stays bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavo {

enum class CssTokenType {
    ident, function, at_keyword, hash, string, bad_string, url, bad_url, delim,
    number, percentage, dimension, whitespace, cdo, cdc, colon, semicolon, comma,
    open_square, close_square, open_paren, close_paren, open_curly, close_curly,
};

struct CssToken {
    CssTokenType type = CssTokenType::delim;
    std::u32string value;  // name, string, url, unit; the character of a delim
    std::string number;    // numeric part as written (ASCII)
};

// A component value: a token, or a function or bracket block with what it
// holds. Blocks deeper than kCssMaxDepth are not kept (too_deep), and whatever
// holds one is dropped: no mail needs them, and the checks stay bounded.
struct CssNode {
    enum class Kind { token, function, block };
    Kind kind = Kind::token;
    CssToken token;  // the token; the function token; the opening bracket
    std::vector<CssNode> children;
    bool too_deep = false;
};

inline constexpr int kCssMaxDepth = 24;

inline bool is_css_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_css_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name with its ASCII letters in lower case and any other character as
// 0x80, for comparing it with keywords.
std::string lower_ascii(const std::u32string& s);

// Shift_JIS text (with character marks) as Unicode code points, as a
// browser decodes it; line ends become LF, as CSS reads them.
std::u32string css_code_points(std::string_view text);

// The tokens of a text of code points.
std::vector<CssToken> tokenize_css(const std::u32string& text);

// The component values of a style text.
std::vector<CssNode> parse_css(std::string_view text);

}  // namespace qavo

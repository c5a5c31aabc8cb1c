// The CSS tokenizer on its own: the code points it reads from Shift_JIS
// text, the tokens it makes of them, and the component values (blocks and
// functions with what they hold) that the style writer is given.
#include "sanitizer/css_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sanitizer/css_sanitizer.h"
#include "sanitizer/html_character_references.h"

namespace qavo {
namespace {

std::vector<CssTokenType> types_of(const std::vector<CssToken>& tokens) {
    std::vector<CssTokenType> types;
    for (const CssToken& token : tokens) types.push_back(token.type);
    return types;
}

std::vector<CssToken> tokens_of(std::u32string_view text) { return tokenize_css(std::u32string(text)); }

TEST(CssCodePoints, ShiftJisHalfWidthKatakanaAndLineEnds) {
    EXPECT_EQ(css_code_points("aあ"), U"aあ");
    EXPECT_EQ(css_code_points("ｱ"), U"\uFF71");
    EXPECT_EQ(css_code_points("a\r\nb\rc\fd"), U"a\nb\nc\nd");
}

TEST(CssCodePoints, ABrokenPairAndACharacterMarkAreReadAsABrowserWould) {
    std::string lone_lead = "x";
    lone_lead.push_back(static_cast<char>(0x82));
    EXPECT_EQ(css_code_points(lone_lead), U"x\uFFFD");
    std::string marked = "a";
    marked.push_back(kCodePointMark);
    marked += "1F600;b";
    EXPECT_EQ(css_code_points(marked), U"a\U0001F600b");
}

// A 0xFF byte of the mail that begins no well-formed mark is one bad
// character: the text behind it stays, and no code point beyond U+10FFFF
// comes out (a writer would give it more hex digits than an escape holds).
TEST(CssCodePoints, AStrayMarkByteIsOneReplacementCharacter) {
    struct Case {
        std::string text;
        std::u32string code_points;
    };
    const Case cases[] = {
        {"a\xFFr x(1)", U"a\uFFFDr x(1)"},
        {"a\xFF;b", U"a\uFFFD;b"},
        {"a\xFF" "1F600", U"a\uFFFD1F600"},           // no ";"
        {"a\xFF" "1234567;b", U"a\uFFFD1234567;b"},   // seven digits
        {"a\xFF" "110000;b", U"a\uFFFD110000;b"},     // beyond Unicode
        {"a\xFF" "1F600;b", U"a\U0001F600b"},         // a mark as the decoder writes it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(css_code_points(c.text), c.code_points) << c.text;
    }
}

TEST(CssSanitizerInput, AStrayMarkByteHidesNoDeclarationFromTheChecks) {
    CssPolicy policy{".m", [](std::string&) { return false; }};
    EXPECT_EQ(sanitize_style_declarations("width:u\xE5\xFFr expression(1)", policy), "");
    EXPECT_EQ(sanitize_style_declarations("color:red;width:u\xE5\xFFr", policy), "color:red;width:u\\fffd \\fffd r;");
}

TEST(CssTokenizer, ACommentReadsAsABlank) {
    std::vector<CssToken> tokens = tokens_of(U"a/* b */c");
    ASSERT_EQ(types_of(tokens),
              (std::vector<CssTokenType>{CssTokenType::ident, CssTokenType::whitespace, CssTokenType::ident}));
    EXPECT_EQ(tokens[0].value, U"a");
    EXPECT_EQ(tokens[2].value, U"c");
    // An unclosed comment runs to the end of the text.
    EXPECT_EQ(types_of(tokens_of(U"a/* b")),
              (std::vector<CssTokenType>{CssTokenType::ident, CssTokenType::whitespace}));
}

TEST(CssTokenizer, EscapesAreResolvedInNames) {
    std::vector<CssToken> tokens = tokens_of(U"\\41 b\\62");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].type, CssTokenType::ident);
    EXPECT_EQ(tokens[0].value, U"Abb");
    // A zero, a surrogate and a value beyond Unicode become U+FFFD.
    EXPECT_EQ(tokens_of(U"\\0 x")[0].value, U"\uFFFDx");
    EXPECT_EQ(tokens_of(U"\\D800 x")[0].value, U"\uFFFDx");
    EXPECT_EQ(tokens_of(U"\\110000 x")[0].value, U"\uFFFDx");
}

TEST(CssTokenizer, NumbersPercentagesAndDimensions) {
    std::vector<CssToken> tokens = tokens_of(U"12px 50% -3.5");
    ASSERT_EQ(types_of(tokens),
              (std::vector<CssTokenType>{CssTokenType::dimension, CssTokenType::whitespace,
                                         CssTokenType::percentage, CssTokenType::whitespace,
                                         CssTokenType::number}));
    EXPECT_EQ(tokens[0].number, "12");
    EXPECT_EQ(tokens[0].value, U"px");
    EXPECT_EQ(tokens[2].number, "50");
    EXPECT_EQ(tokens[4].number, "-3.5");
}

TEST(CssTokenizer, StringsAndTheirBadForm) {
    std::vector<CssToken> tokens = tokens_of(U"'a\\'b'");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].type, CssTokenType::string);
    EXPECT_EQ(tokens[0].value, U"a'b");
    // A line end inside a string ends it as a bad string.
    EXPECT_EQ(tokens_of(U"\"ab\ncd\"")[0].type, CssTokenType::bad_string);
}

TEST(CssTokenizer, UrlsPlainQuotedAndBad) {
    std::vector<CssToken> plain = tokens_of(U"url( a.png )");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].type, CssTokenType::url);
    EXPECT_EQ(plain[0].value, U"a.png");
    // A quoted URL is a function with a string in it.
    EXPECT_EQ(types_of(tokens_of(U"url('a.png')")),
              (std::vector<CssTokenType>{CssTokenType::function, CssTokenType::string,
                                         CssTokenType::close_paren}));
    EXPECT_EQ(tokens_of(U"url(a b)")[0].type, CssTokenType::bad_url);
    EXPECT_EQ(tokens_of(U"url(a(b)")[0].type, CssTokenType::bad_url);
}

TEST(CssTokenizer, PunctuationAtKeywordsAndHashes) {
    std::vector<CssToken> tokens = tokens_of(U"@media #id{a:b;}");
    ASSERT_EQ(types_of(tokens),
              (std::vector<CssTokenType>{CssTokenType::at_keyword, CssTokenType::whitespace,
                                         CssTokenType::hash, CssTokenType::open_curly, CssTokenType::ident,
                                         CssTokenType::colon, CssTokenType::ident, CssTokenType::semicolon,
                                         CssTokenType::close_curly}));
    EXPECT_EQ(tokens[0].value, U"media");
    EXPECT_EQ(tokens[2].value, U"id");
    EXPECT_EQ(types_of(tokens_of(U"<!---->")),
              (std::vector<CssTokenType>{CssTokenType::cdo, CssTokenType::cdc}));
}

TEST(CssParse, BlocksAndFunctionsHoldWhatIsInsideThem) {
    std::vector<CssNode> nodes = parse_css("p{color:rgb(1,2,3)}");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].kind, CssNode::Kind::token);
    ASSERT_EQ(nodes[1].kind, CssNode::Kind::block);
    EXPECT_EQ(nodes[1].token.type, CssTokenType::open_curly);
    const std::vector<CssNode>& inside = nodes[1].children;
    ASSERT_EQ(inside.size(), 3u);
    ASSERT_EQ(inside[2].kind, CssNode::Kind::function);
    EXPECT_EQ(inside[2].token.value, U"rgb");
    EXPECT_EQ(inside[2].children.size(), 5u);  // 1 , 2 , 3
}

TEST(CssParse, AnUnclosedBlockEndsWithTheText) {
    std::vector<CssNode> nodes = parse_css("p{a:b");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].children.size(), 3u);
}

TEST(CssParse, BlocksNestedTooDeeplyAreNotKept) {
    std::string deep = std::string(kCssMaxDepth + 5, '(') + "x" + std::string(kCssMaxDepth + 5, ')') + "b";
    std::vector<CssNode> nodes = parse_css(deep);
    ASSERT_EQ(nodes.size(), 2u);  // the outermost block, and b after it
    const CssNode* node = &nodes[0];
    int depth = 0;
    while (!node->too_deep) {
        ASSERT_EQ(node->children.size(), 1u);
        node = &node->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, kCssMaxDepth);
    EXPECT_TRUE(node->children.empty());
    EXPECT_EQ(nodes[1].token.value, U"b");
}

TEST(CssLowerAscii, LowersLettersAndMarksAnythingElse) {
    EXPECT_EQ(lower_ascii(U"CoLoR-1"), "color-1");
    EXPECT_EQ(lower_ascii(U"a\u00E9"), std::string("a") + static_cast<char>(0x80));
}

}  // namespace
}  // namespace qavo

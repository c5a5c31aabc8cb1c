#include "text/character_references.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

std::string decode(std::string text) {
    text.resize(decode_character_references(text.data(), text.size()));
    return text;
}

TEST(CharacterReferences, BecomeTheCharactersTheyStandFor) {
    struct Case {
        std::string posted;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"no references", "no references"},
        {"&#128512;", "\x1B#1F600;"},
        {"&#x1F600;", "\x1B#1F600;"},
        {"&#X1f600;", "\x1B#1F600;"},
        {"caf&#233; &#20013;&#25991;", "caf\x1B#E9; 中文"},  // 中文 are Shift_JIS characters
        {"&#12354;&#65393;", "あ\xB1"},                      // hiragana A, half-width A
        {"a&#128512;&#128512;b\r\n", "a\x1B#1F600;\x1B#1F600;b\r\n"},
        {"&#00233;", "\x1B#E9;"},
        {"&#1114111;", "\x1B#10FFFF;"},
        // What a browser never writes stays as it was typed.
        {"&#38; &#60;b&#62;", "&#38; &#60;b&#62;"},  // ASCII
        {"&#55357;", "&#55357;"},                    // a surrogate
        {"&#1114112;", "&#1114112;"},                // beyond Unicode
        {"&#128512", "&#128512"},                    // no ";"
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#123456789;", "&#123456789;"},            // too many digits
        {"&amp; &lt;", "&amp; &lt;"},
        {"&&#233;", "&\x1B#E9;"},
        // A double-byte character is stepped over whole.
        {"表&#233;", "表\x1B#E9;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.posted), c.text) << c.posted;
    }
}

TEST(CharacterReferences, InPlaceNeverLonger) {
    // Every reference from U+0080 up, in both forms: the text never grows.
    for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 97)) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        for (const char* format : {"&#%u;", "&#x%X;"}) {
            char posted[32];
            int n = std::snprintf(posted, sizeof posted, format, static_cast<unsigned>(c));
            std::string text(posted, static_cast<std::size_t>(n));
            std::size_t length = decode_character_references(text.data(), text.size());
            ASSERT_LE(length, static_cast<std::size_t>(n)) << posted;
            ASSERT_GT(length, 0u) << posted;
        }
    }
    char text[] = "x&#233;";
    std::size_t length = decode_character_references(text, sizeof text - 1);
    EXPECT_EQ(text[length], '\0');
}

}  // namespace
}  // namespace qavo

// Style sheets and style attributes of HTML mail through the CSS
// sanitiser, with a URL filter that refuses every URL: no url() or
// expression() may come out, no @import, and no declaration of behavior or
// -moz-binding (as words inside another property's value they are
// harmless, and so is any text inside a string).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sanitizer/css_sanitizer.h"
#include "fuzz_input.h"

namespace {

bool is_name_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '-' || c == '_' || byte >= 0x80;
}

// True when the function `name` (as "url(") begins at `at` as a token of
// its own: not the end of a longer name, a hash ("#url(" is "#url" and a
// bracket) or an at-keyword, and not behind the blank that ends a hex
// escape (which belongs to the name: "\5d18 url(" is one name).
bool function_at(const std::string& css, std::size_t at) {
    if (at == 0) {
        return true;
    }
    char before = css[at - 1];
    if (is_name_char(before) || before == '\\' || before == '#' || before == '@') {
        return false;
    }
    if (before == ' ') {
        std::size_t digits = at - 1;
        while (digits > 0 && at - 1 - digits < 6 && std::isxdigit(static_cast<unsigned char>(css[digits - 1]))) {
            --digits;
        }
        return !(digits < at - 1 && digits > 0 && css[digits - 1] == '\\');
    }
    return true;
}

bool calls(const std::string& css, const std::string& function) {
    for (std::size_t at = css.find(function); at != std::string::npos; at = css.find(function, at + 1)) {
        if (function_at(css, at)) {
            return true;
        }
    }
    return false;
}

bool declares(const std::string& css, const std::string& property) {
    for (std::size_t at = css.find(property); at != std::string::npos; at = css.find(property, at + 1)) {
        std::size_t before = at;
        while (before > 0 && css[before - 1] == ' ') --before;
        bool starts = before == 0 || css[before - 1] == ';' || css[before - 1] == '{';
        std::size_t after = at + property.size();
        while (after < css.size() && css[after] == ' ') ++after;
        if (starts && after < css.size() && css[after] == ':') {
            return true;
        }
    }
    return false;
}

// The style text in lower case with the contents of its strings left
// out (inside "..." a "url(" is just text).
std::string outside_strings(const std::string& text) {
    std::string css;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string && c == '\\') {
            ++i;
        } else if (c == '"') {
            in_string = !in_string;
            css += c;
        } else if (!in_string) {
            css += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return css;
}

void require_harmless(const std::string& text) {
    std::string css = outside_strings(text);
    if (calls(css, "url(") || calls(css, "expression(") || css.find("@import") != std::string::npos) {
        std::abort();
    }
    if (declares(css, "behavior") || declares(css, "-moz-binding")) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    CssPolicy policy{".qavo-mail", [](std::string&) { return false; }};
    require_harmless(sanitize_style_sheet(input_text(data, size), policy));
    require_harmless(sanitize_style_declarations(input_text(data, size), policy));
    return 0;
}

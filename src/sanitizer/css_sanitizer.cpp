/*
 * Joins the two halves of the sanitiser: parse_css reads the text into nodes, and the writer puts
 * out what passes the policy.
 */
#include "sanitizer/css_sanitizer.h"

#include "sanitizer/css_style_writer.h"
#include "sanitizer/css_tokenizer.h"

namespace qavo {

std::string sanitize_style_sheet(std::string_view text, const CssPolicy& policy) {
    return write_style_sheet(parse_css(text), policy);
}

std::string sanitize_style_declarations(std::string_view text, const CssPolicy& policy) {
    return write_style_declarations(parse_css(text), policy);
}

}  // namespace qavo

// The writing half of the CSS sanitiser: component values read by the CSS
// tokenizer (sanitizer/css_tokenizer.h), checked and written anew in ASCII
// only. Selectors go below the scope selector, dangerous declarations,
// selectors and at-rules are dropped (see sanitizer/css_sanitizer.h for the
// rules), names and strings are escaped so that they read back as the same
// names and strings, and URLs pass the policy's filter.
#pragma once

#include <string>
#include <vector>

#include "sanitizer/css_sanitizer.h"
#include "sanitizer/css_tokenizer.h"

namespace qavo {

// A style sheet: its checked rules, each on a line of its own.
std::string write_style_sheet(const std::vector<CssNode>& nodes, const CssPolicy& policy);

// A list of declarations (a style attribute): the checked declarations.
std::string write_style_declarations(const std::vector<CssNode>& nodes, const CssPolicy& policy);

}  // namespace qavo

// Reads HTML as a browser's tokenizer reads it, so that the sanitiser sees
// the same tags, attributes and comments as the browser that shows the page.
//
// Input is Shift_JIS. Every byte that the tokenizer's states look at ("<",
// ">", "/", "=", quotes, "&", "-", "!", blanks) lies below 0x40, where a
// Shift_JIS trail byte never lies, so the states can work on bytes; only
// the turn of names to lower case steps over double-byte characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavo {

enum class HtmlTokenKind {
    text,         // character data, "&" references undecoded
    start_tag,
    end_tag,
    comment,      // comments, DOCTYPEs, "<?...>", "<!...>", "</ ...>", "</>"
    end_of_text,  // nothing left, or a tag cut off by the end (browsers drop it)
};

struct HtmlAttribute {
    std::string name;        // ASCII letters in lower case
    std::string_view value;  // as written, references undecoded, without quotes
};

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::end_of_text;
    std::string_view source;  // the token's text
    std::string name;         // tag name, ASCII letters in lower case
    std::vector<HtmlAttribute> attributes;  // of repeated names only the first
    bool self_closing = false;
};

class HtmlTokenizer {
public:
    explicit HtmlTokenizer(std::string_view text) : text_(text) {}

    HtmlToken next();

    // After the start tag of an element whose content is raw text or RCDATA
    // (style, title, textarea, ...): the content up to the end tag that a
    // browser accepts ("</name" followed by a blank, "/" or ">"); moves
    // behind that end tag. Without one, the content runs to the end.
    std::string_view read_raw_text(std::string_view tag_name);

    // The text not yet read; moves to the end.
    std::string_view read_rest();

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    HtmlToken read_text();
    HtmlToken read_tag(std::size_t start, bool end_tag);
    HtmlToken read_comment(std::size_t start);
    HtmlToken read_bogus_comment(std::size_t start);
    HtmlToken finish(HtmlTokenKind kind, std::size_t start);

    std::string_view text_;
    std::size_t pos_ = 0;
};

// ASCII lower case of a name, leaving double-byte characters alone.
std::string lower_name(std::string_view name);

}  // namespace qavo

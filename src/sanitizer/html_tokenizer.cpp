/*
 * Cuts an HTML text into text runs, tags and comments with one cursor, pos_, that only moves
 * forward. next() picks a reader from the first few bytes and passes it the token's start, so that
 * source spans the markup from its "<". The tokenizer does not track which elements hold raw text:
 * the caller must call read_raw_text() straight after such a start tag, before next(). Sources and
 * attribute values are views into the caller's text, which must outlive them; names are copies.
 */
#include "sanitizer/html_tokenizer.h"

#include <unordered_set>

#include "common/text.h"

namespace qavo {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower_name(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The second byte of a double-byte character can equal an ASCII capital, so the pair is
        // passed over: 0x83 0x41 stays, where lowering 0x41 to 0x61 would make another character.
        // A lead byte that ends the name has no partner and goes through lower() unchanged.
        if (is_lead_byte(out[i]) && i + 1 < out.size()) {
            ++i;
        } else {
            out[i] = lower(out[i]);
        }
    }
    return out;
}

HtmlToken HtmlTokenizer::finish(HtmlTokenKind kind, std::size_t start) {
    HtmlToken token;
    token.kind = kind;
    token.source = text_.substr(start, pos_ - start);
    return token;
}

HtmlToken HtmlTokenizer::next() {
    if (at_end()) {
        // The source is empty here. For a cut-off tag it holds the text from the "<" on, which
        // tells the two kinds of end_of_text apart.
        return finish(HtmlTokenKind::end_of_text, pos_);
    }
    std::size_t start = pos_;
    if (peek() == '<') {
        char after = peek(1);
        if (is_alpha(after)) {
            pos_ += 1;
            return read_tag(start, false);
        }
        // "</" as the last two bytes of the text fails this test and falls through to read_text();
        // with any other byte behind it, it is markup.
        if (after == '/' && pos_ + 2 < text_.size()) {
            if (is_alpha(peek(2))) {
                pos_ += 2;
                return read_tag(start, true);
            }
            if (peek(2) == '>') {  // "</>" is dropped
                pos_ += 3;
                return finish(HtmlTokenKind::comment, start);
            }
            pos_ += 2;
            return read_bogus_comment(start);
        }
        if (after == '!') {
            if (peek(2) == '-' && peek(3) == '-') {
                pos_ += 4;
                return read_comment(start);
            }
            // DOCTYPE, "[CDATA[" outside foreign content and any other
            // declaration all end at the first ">".
            pos_ += 2;
            return read_bogus_comment(start);
        }
        if (after == '?') {
            pos_ += 1;
            return read_bogus_comment(start);
        }
    }
    return read_text();
}

HtmlToken HtmlTokenizer::read_text() {
    std::size_t start = pos_;
    ++pos_;  // the first byte is text, even when it is a "<" that starts nothing
    while (!at_end()) {
        if (peek() == '<') {
            char after = peek(1);
            // Has to agree with next() on what opens markup: a case left out here would swallow a
            // tag into the text. In "a < b<i>" the first "<" is passed over and the text ends as
            // "a < b".
            bool markup = is_alpha(after) || after == '!' || after == '?' ||
                          (after == '/' && pos_ + 2 < text_.size());
            if (markup) break;
        }
        ++pos_;
    }
    return finish(HtmlTokenKind::text, start);
}

HtmlToken HtmlTokenizer::read_tag(std::size_t start, bool end_tag) {
    HtmlToken token;
    token.kind = end_tag ? HtmlTokenKind::end_tag : HtmlTokenKind::start_tag;
    std::size_t name_start = pos_;
    while (!at_end() && !is_space(peek()) && peek() != '/' && peek() != '>') {
        ++pos_;
    }
    token.name = lower_name(text_.substr(name_start, pos_ - name_start));
    std::unordered_set<std::string> seen;  // a repeated attribute: the first counts

    auto cut_off = [&] {
        pos_ = text_.size();
        return finish(HtmlTokenKind::end_of_text, start);
    };
    auto skip_spaces = [&] {
        while (!at_end() && is_space(peek())) ++pos_;
    };

    for (;;) {
        skip_spaces();
        if (at_end()) return cut_off();
        char c = peek();
        if (c == '>') {
            ++pos_;
            break;
        }
        if (c == '/') {
            ++pos_;
            if (at_end()) return cut_off();
            if (peek() == '>') {
                ++pos_;
                token.self_closing = true;
                break;
            }
            continue;  // a "/" elsewhere only separates attributes
        }
        // An attribute name; a leading "=" belongs to it.
        std::size_t attribute_start = pos_;
        if (c == '=') ++pos_;
        while (!at_end()) {
            char d = peek();
            if (is_space(d) || d == '/' || d == '>' || d == '=') break;
            ++pos_;
        }
        HtmlAttribute attribute;
        attribute.name = lower_name(text_.substr(attribute_start, pos_ - attribute_start));
        // Blanks may stand on both sides of "=". Without a "=" the attribute keeps an empty value
        // and the loop goes on at the next name.
        skip_spaces();
        if (at_end()) return cut_off();
        if (peek() == '=') {
            ++pos_;
            skip_spaces();
            if (at_end()) return cut_off();
            char q = peek();
            if (q == '"' || q == '\'') {
                // Only the same quote closes the value, so a ">" inside it does not end the tag.
                // No blank is needed behind it: a="1"b="2" gives two attributes.
                std::size_t value_start = ++pos_;
                std::size_t close = text_.find(q, value_start);
                if (close == std::string_view::npos) return cut_off();
                attribute.value = text_.substr(value_start, close - value_start);
                pos_ = close + 1;
            } else if (q != '>') {
                // A "/" belongs to an unquoted value: "<a href=x/>" gives "x/" and is not
                // self-closing.
                std::size_t value_start = pos_;
                while (!at_end() && !is_space(peek()) && peek() != '>') ++pos_;
                if (at_end()) return cut_off();
                attribute.value = text_.substr(value_start, pos_ - value_start);
            }
        }
        if (seen.insert(attribute.name).second) {
            token.attributes.push_back(std::move(attribute));
        }
    }
    token.source = text_.substr(start, pos_ - start);
    return token;
}

HtmlToken HtmlTokenizer::read_comment(std::size_t start) {
    // The comment states of the HTML tokenizer, from behind "<!--". The
    // "<!--" inside a comment changes nothing about where it ends, so its
    // states are left out.
    enum class State { start, start_dash, body, end_dash, end, end_bang };
    State state = State::start;
    while (!at_end()) {
        char c = peek();
        ++pos_;
        switch (state) {
            case State::start:
                // A comment can close before it has a body: "<!-->" ends here, "<!--->" one state
                // later, and "<!---->" by way of start_dash and end.
                if (c == '-') state = State::start_dash;
                else if (c == '>') return finish(HtmlTokenKind::comment, start);
                else state = State::body;
                break;
            case State::start_dash:
                if (c == '-') state = State::end;
                else if (c == '>') return finish(HtmlTokenKind::comment, start);
                else state = State::body;
                break;
            case State::body:
                if (c == '-') state = State::end_dash;
                break;
            case State::end_dash:
                state = c == '-' ? State::end : State::body;
                break;
            case State::end:
                if (c == '>') return finish(HtmlTokenKind::comment, start);
                // Both "-->" and "--!>" close a comment. Further dashes stay in this state, so
                // "--->" closes too.
                if (c == '!') state = State::end_bang;
                else if (c != '-') state = State::body;
                break;
            case State::end_bang:
                if (c == '>') return finish(HtmlTokenKind::comment, start);
                state = c == '-' ? State::end_dash : State::body;
                break;
        }
    }
    return finish(HtmlTokenKind::comment, start);
}

HtmlToken HtmlTokenizer::read_bogus_comment(std::size_t start) {
    std::size_t close = text_.find('>', pos_);
    pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    return finish(HtmlTokenKind::comment, start);
}

// Only the text's side is lowered in the comparison, so tag_name must come in lower case.
std::string_view HtmlTokenizer::read_raw_text(std::string_view tag_name) {
    std::size_t content_start = pos_;
    std::size_t search = pos_;
    for (;;) {
        std::size_t open = text_.find("</", search);
        if (open == std::string_view::npos) {
            pos_ = text_.size();
            return text_.substr(content_start);
        }
        std::size_t after = open + 2 + tag_name.size();
        bool name_matches = after <= text_.size();
        for (std::size_t i = 0; name_matches && i < tag_name.size(); ++i) {
            name_matches = lower(text_[open + 2 + i]) == tag_name[i];
        }
        // "</styles>" does not close "style", as the byte behind the name must end it; a name that
        // runs up to the end of the text does not count either.
        if (name_matches && after < text_.size() &&
            (is_space(text_[after]) || text_[after] == '/' || text_[after] == '>')) {
            // read_tag() wants pos_ on the first byte of the name. If the tag is cut off, pos_
            // moves to the end of the text, while the content returned still stops before the
            // "</".
            pos_ = open + 2;
            read_tag(open, true);  // its attributes, up to its ">"
            return text_.substr(content_start, open - content_start);
        }
        search = open + 2;
    }
}

std::string_view HtmlTokenizer::read_rest() {
    std::string_view rest = text_.substr(pos_);
    pos_ = text_.size();
    return rest;
}

}  // namespace qavo

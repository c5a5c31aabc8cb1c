#include "sanitizer/html_sanitizer.h"

#include <string>

#include "common/text.h"
#include "platform/code_page.h"
#include "text/shift_jis_code_points.h"
#include "sanitizer/css_sanitizer.h"
#include "sanitizer/html_character_references.h"
#include "sanitizer/html_element_policy.h"
#include "sanitizer/html_open_elements.h"
#include "sanitizer/html_tokenizer.h"

namespace qavo {

void EscapingHtmlSink::write_escaped_text(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : text[i] == '&' ? "&amp;" : nullptr;
        if (entity != nullptr) {
            out_.write(text.substr(start, i - start));
            out_.write(entity);
            start = i + 1;
        }
    }
    out_.write(text.substr(start));
}

namespace {

// The element that holds the mail: a block of its own that contains
// floats and positioned content and clips what would stray outside it, so
// nothing of the mail can be laid over the page's links and buttons.
constexpr std::string_view kHolderStyle =
    "display:flow-root;position:relative;z-index:0;overflow:auto;contain:paint";
constexpr std::string_view kHolderEnd = "</div>";

constexpr std::size_t kFlushSize = 32768;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool is_blank_text(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    }
    return true;
}

std::string trimmed_lower(std::string_view value) {
    std::size_t from = 0;
    std::size_t to = value.size();
    while (from < to && static_cast<unsigned char>(value[from]) <= 0x20) ++from;
    while (to > from && static_cast<unsigned char>(value[to - 1]) <= 0x20) --to;
    std::string out;
    for (std::size_t i = from; i < to; ++i) out.push_back(lower(value[i]));
    return out;
}

// The bytes the sanitiser decides on and writes. Control bytes other than
// tab, line feed, form feed and carriage return go: NUL would end the text
// for the page writer, ESC, SO and SI would switch its code conversion, and
// browsers read none of them as anything useful. A lead byte without its
// trail byte becomes "?", so that no byte of the part can pair with a byte
// written after it. 0xFF (no Shift_JIS byte) goes too: the character
// reference decoder uses it as its mark.
std::string filter_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
        if (control || c == 0xFF) continue;
        if (is_lead_byte(c)) {
            if (i + 1 < text.size() && is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
                out.append(text.substr(i, 2));
                ++i;
            } else {
                out.push_back('?');
            }
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The charset rewrite: a declared charset (any: the part was converted to
// Shift_JIS before it came here) becomes "shift_jis", since the page shows
// the text converted. In a charset attribute the value is the name; in a
// content attribute the name follows "charset", blanks, "=", blanks and a
// quote, and ends at a quote, ";" or blank.
std::string rewrite_charset(std::string_view value, bool charset_attribute) {
    std::string out;
    std::size_t i = 0;
    auto skip = [&](std::string_view bytes) {
        while (i < value.size() && bytes.find(value[i]) != std::string_view::npos) ++i;
    };
    for (;;) {
        std::size_t from = i;
        if (!charset_attribute) {
            while (i < value.size() && !starts_nocase(value.substr(i), "charset")) ++i;
            if (i >= value.size()) {
                i = from;
                break;
            }
            i += 7;
            skip(" \t");
            if (i < value.size() && value[i] == '=') ++i;
            skip(" \t");
            if (i < value.size() && (value[i] == '"' || value[i] == '\'')) ++i;
        } else {
            skip(" \t");
        }
        out.append(value.substr(from, i - from));
        std::size_t name_end = i;
        while (name_end < value.size() && std::string_view("\"'; \t").find(value[name_end]) == std::string_view::npos) {
            ++name_end;
        }
        if (name_end > i) {
            out += "shift_jis";
            i = name_end;
        }
        if (charset_attribute) break;
    }
    out.append(value.substr(i));
    return out;
}

// A meta element stays only to declare the character set; one that would
// refresh, set a cookie, a referrer policy or anything else is neutralised.
bool harmless_meta(const HtmlToken& tag) {
    bool charset = false;
    for (const HtmlAttribute& a : tag.attributes) {
        if (a.name == "charset") charset = true;
        if (a.name == "name" || a.name == "property" || a.name == "itemprop") return false;
        if (a.name == "http-equiv") {
            std::string kind = trimmed_lower(decode_attribute_value(a.value));
            if (kind != "content-type" && kind != "content-language") return false;
            charset = true;
        }
    }
    return charset;
}

class MailHtmlWriter {
public:
    MailHtmlWriter(std::string_view text, const MailLinks& links, HtmlSink& sink)
        : filtered_(filter_bytes(text)), tokens_(filtered_), links_(links), sink_(sink), open_(out_) {
        // Style URLs are UTF-8: the CSS writer works on code points.
        login_utf8_ = cp932_to_utf8(links.login_name);
        suffix_utf8_ = cp932_to_utf8(links.link_suffix);
        css_.scope_selector = "." + std::string(kMailHtmlClass);
        css_.url_filter = [this](std::string& url) {
            return clean_mail_url(url, MailUrlUse::image, MailLinks{login_utf8_, suffix_utf8_});
        };
    }

    void run() {
        out_ += "<div class=\"";
        out_ += kMailHtmlClass;
        out_ += "\" style=\"";
        out_ += kHolderStyle;
        out_ += "\">";
        while (step()) {
            if (out_.size() >= kFlushSize) flush();
        }
        open_.close_all();
        out_ += kHolderEnd;
        flush();
    }

private:
    void flush() {
        if (!out_.empty()) sink_.write_html(out_);
        out_.clear();
    }

    void write_text_as_text(std::string_view text) {
        if (text.empty()) return;
        open_.prepare_text(false);
        flush();
        sink_.write_escaped_text(text);
    }

    // Character data stays HTML (its references show as they should); a
    // "<" or ">" in it is written as an entity.
    void write_text(std::string_view text) {
        open_.prepare_text(is_blank_text(text));
        for (char c : text) {
            if (c == '<') out_ += "&lt;";
            else if (c == '>') out_ += "&gt;";
            else out_.push_back(c);
        }
    }

    // A tag that is not kept, as a comment where it stood. The comment ends
    // at our "-->" only: no "--" stays inside it.
    void write_comment(const HtmlToken& tag) {
        std::string_view body = tag.source.substr(1, tag.source.size() - 2);
        out_ += "<!-- ";
        for (char c : body) {
            if (c == '-' && !out_.empty() && out_.back() == '-') out_.push_back(' ');
            out_.push_back(c);
        }
        out_ += " -->";
    }

    bool step() {
        HtmlToken token = tokens_.next();
        switch (token.kind) {
            case HtmlTokenKind::end_of_text:
                return false;
            case HtmlTokenKind::text:
                write_text(token.source);
                return true;
            case HtmlTokenKind::comment:
                return true;  // comments, DOCTYPEs and the like are left out
            case HtmlTokenKind::end_tag: {
                ElementPolicy policy = element_policy(token.name);
                if (policy.rule == ElementRule::keep) open_.end(token.name, policy.flags);
                return true;
            }
            case HtmlTokenKind::start_tag:
                return start_tag(token);
        }
        return false;
    }

    bool start_tag(const HtmlToken& tag) {
        ElementPolicy policy = element_policy(tag.name);
        switch (policy.rule) {
            case ElementRule::escape_rest:
                if (tag.name == "plaintext") {
                    write_comment(tag);
                    write_text_as_text(tokens_.read_rest());
                } else {
                    // The script, applet or object tag and all after it.
                    std::string_view rest = tokens_.read_rest();
                    std::size_t from = static_cast<std::size_t>(tag.source.data() - filtered_.data());
                    write_text_as_text(std::string_view(filtered_).substr(from, tag.source.size() + rest.size()));
                }
                return false;
            case ElementRule::drop_content:
                write_comment(tag);
                tokens_.read_raw_text(tag.name);
                return true;
            case ElementRule::escape_content:
                write_comment(tag);
                write_text_as_text(tokens_.read_raw_text(tag.name));
                return true;
            case ElementRule::style:
                write_style(tag, tokens_.read_raw_text("style"));
                return true;
            case ElementRule::neutralise:
                write_comment(tag);
                return true;
            case ElementRule::keep:
                if ((tag.name == "meta" && !harmless_meta(tag)) || !open_.prepare_start(tag.name, policy.flags)) {
                    write_comment(tag);
                    return true;
                }
                write_start_tag(tag);
                if (!(policy.flags & kVoid)) open_.push(tag.name, policy.flags);
                return true;
        }
        return true;
    }

    void write_style(const HtmlToken& tag, std::string_view sheet) {
        open_.prepare_text(false);  // a style sheet also ends a column group
        std::string css = sanitize_style_sheet(sheet, css_);
        if (css.empty()) return;
        out_ += "<style";
        for (const HtmlAttribute& a : tag.attributes) {
            if (a.name == "media") {
                out_ += " media=\"" + attribute_value_html(decode_attribute_value(a.value)) + "\"";
            }
        }
        out_ += ">\r\n";
        out_ += css;
        out_ += "</style>";
    }

    void write_start_tag(const HtmlToken& tag) {
        out_ += '<';
        out_ += tag.name;
        bool has_link = false;
        for (const HtmlAttribute& a : tag.attributes) {
            AttributeKind kind = attribute_kind(tag.name, a.name);
            if (kind == AttributeKind::refused) continue;
            std::string value = decode_attribute_value(a.value);
            switch (kind) {
                case AttributeKind::style:
                    value = sanitize_style_declarations(value, css_);
                    if (value.empty()) continue;
                    break;
                case AttributeKind::link:
                    if (!clean_mail_url(value, MailUrlUse::link, links_)) continue;
                    has_link = true;
                    break;
                case AttributeKind::image:
                    if (!clean_mail_url(value, MailUrlUse::image, links_)) continue;
                    break;
                case AttributeKind::target:
                    if (trimmed_lower(value) != "_blank") continue;
                    value = "_blank";
                    break;
                case AttributeKind::meta_text:
                    value = rewrite_charset(value, a.name == "charset");
                    break;
                default:
                    break;
            }
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            out_ += attribute_value_html(value);
            out_ += '"';
        }
        // Links and images do not tell other sites the page's address,
        // which carries the login check value.
        if (has_link) out_ += " rel=\"noopener noreferrer\"";
        if (tag.name == "img") out_ += " referrerpolicy=\"no-referrer\"";
        out_ += '>';
    }

    std::string filtered_;
    HtmlTokenizer tokens_;
    MailLinks links_;
    HtmlSink& sink_;
    std::string out_;
    HtmlOpenElements open_;
    std::string login_utf8_;
    std::string suffix_utf8_;
    CssPolicy css_;
};

}  // namespace

void sanitize_html_mail(std::string_view shift_jis_text, const MailLinks& links, HtmlSink& sink) {
    MailHtmlWriter(shift_jis_text, links, sink).run();
}

}  // namespace qavo

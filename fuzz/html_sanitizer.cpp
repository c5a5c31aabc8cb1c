// HTML mail through the sanitiser, with the property that what comes out,
// read again as a browser reads it, is inert: no script, frame, form,
// object or embedded document stands in the page outside a comment (the
// sanitiser leaves a dropped tag's name in one; a name never holds ">", so
// it cannot end the comment); no attribute is an event handler; no
// attribute value is an active URL (a script scheme, a file, data other
// than a raster image); and no style puts anything at a fixed, absolute or
// sticky position over the page.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "sanitizer/html_sanitizer.h"
#include "fuzz_input.h"

namespace {

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// The page in lower case with its comments left out.
std::string markup_outside_comments(const std::string& page) {
    std::string markup;
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t open = page.find("<!--", at);
        markup.append(page, at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) {
            break;
        }
        std::size_t close = page.find("-->", open + 4);
        at = close == std::string::npos ? page.size() : close + 3;
    }
    return lower(markup);
}

// An attribute value as the browser takes it for a URL: character
// references decoded (the numeric ones and those that make a scheme's
// colon or hide blanks), ASCII blanks and control bytes left out.
std::string url_as_read(std::string_view value) {
    std::string url;
    for (std::size_t at = 0; at < value.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(value[at]);
        if (c == '&') {
            std::size_t end = value.find(';', at);
            std::string_view name = value.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1);
            if (name == "colon") { url += ':'; at = end; continue; }
            if (name == "tab" || name == "newline") { at = end; continue; }
            if (!name.empty() && name[0] == '#') {
                bool hex = name.size() > 1 && (name[1] == 'x');
                long code = std::strtol(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
                if (code > 0x20 && code < 0x7f) url += static_cast<char>(std::tolower(static_cast<int>(code)));
                at = end;
                continue;
            }
        }
        if (c > 0x20 && c != 0x7f) url += static_cast<char>(std::tolower(c));
    }
    return url;
}

// The attributes a browser follows or loads as URLs.
bool url_attribute(std::string_view name) {
    for (const char* url_name : {"href", "src", "action", "formaction", "background", "lowsrc", "dynsrc", "poster",
                                 "cite", "longdesc", "srcset", "data", "code", "codebase", "usemap", "xlink:href"}) {
        if (name == url_name) return true;
    }
    return false;
}

bool active_url(std::string_view value) {
    std::string url = url_as_read(value);
    for (const char* scheme : {"javascript:", "vbscript:", "livescript:", "file:"}) {
        if (url.rfind(scheme, 0) == 0) return true;
    }
    if (url.rfind("data:", 0) != 0) return false;
    for (const char* image : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg",
                              "data:image/webp", "data:image/bmp"}) {
        if (url.rfind(image, 0) == 0) return false;
    }
    return true;
}

// CSS with its strings and comments left out, where a declaration of
// `position` begins (after "{", ";" or at the start) with a value that
// takes the box out of the mail's flow.
bool places_over_the_page(std::string_view css) {
    std::string plain;
    for (std::size_t at = 0; at < css.size(); ++at) {
        char c = css[at];
        if (c == '"' || c == '\'') {
            for (++at; at < css.size() && css[at] != c; ++at) {
                if (css[at] == '\\') ++at;
            }
            plain += ' ';
        } else if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
            std::size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 1;
            plain += ' ';
        } else {
            plain += c;
        }
    }
    for (std::size_t at = plain.find("position"); at != std::string::npos; at = plain.find("position", at + 1)) {
        std::size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(plain[before - 1]))) --before;
        if (before != 0 && plain[before - 1] != ';' && plain[before - 1] != '{') continue;
        std::size_t after = at + 8;
        while (after < plain.size() && std::isspace(static_cast<unsigned char>(plain[after]))) ++after;
        if (after >= plain.size() || plain[after] != ':') continue;
        ++after;
        while (after < plain.size() && std::isspace(static_cast<unsigned char>(plain[after]))) ++after;
        for (const char* value : {"fixed", "absolute", "sticky", "-webkit-sticky"}) {
            if (plain.compare(after, std::string(value).size(), value) == 0) return true;
        }
    }
    return false;
}

// Each start tag's attributes, read as a browser reads them, and each
// style element's text.
void check_tags(const std::string& markup) {
    for (std::size_t at = markup.find('<'); at != std::string::npos; at = markup.find('<', at + 1)) {
        std::size_t cursor = at + 1;
        if (cursor >= markup.size() || !std::isalpha(static_cast<unsigned char>(markup[cursor]))) continue;
        std::size_t name_end = markup.find_first_of(" \t\n\r\f/>", cursor);
        if (name_end == std::string::npos) return;
        std::string tag = markup.substr(cursor, name_end - cursor);
        cursor = name_end;
        while (cursor < markup.size() && markup[cursor] != '>') {
            while (cursor < markup.size() && std::string_view(" \t\n\r\f/").find(markup[cursor]) != std::string_view::npos)
                ++cursor;
            std::size_t attribute = cursor;
            while (cursor < markup.size() && std::string_view(" \t\n\r\f/>=").find(markup[cursor]) == std::string_view::npos)
                ++cursor;
            std::string name = markup.substr(attribute, cursor - attribute);
            std::string value;
            if (cursor < markup.size() && markup[cursor] == '=') {
                ++cursor;
                char quote = cursor < markup.size() ? markup[cursor] : '\0';
                if (quote == '"' || quote == '\'') {
                    std::size_t end = markup.find(quote, cursor + 1);
                    if (end == std::string::npos) return;
                    value = markup.substr(cursor + 1, end - cursor - 1);
                    cursor = end + 1;
                } else {
                    std::size_t end = markup.find_first_of(" \t\n\r\f>", cursor);
                    if (end == std::string::npos) end = markup.size();
                    value = markup.substr(cursor, end - cursor);
                    cursor = end;
                }
            }
            if (name.size() > 2 && name.compare(0, 2, "on") == 0) std::abort();
            if (url_attribute(name) && active_url(value)) std::abort();
            if (name == "style" && places_over_the_page(value)) std::abort();
            if (name.empty() && cursor < markup.size() && markup[cursor] != '>') ++cursor;
        }
        if (tag == "style") {
            std::size_t end = markup.find("</style", cursor);
            if (places_over_the_page(std::string_view(markup).substr(cursor, end == std::string::npos
                                                                                  ? std::string::npos
                                                                                  : end - cursor))) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    StringSink out;
    EscapingHtmlSink sink(out);
    MailLinks links{"taro", "?user=taro?check=42"};
    sanitize_html_mail(input_text(data, size), links, sink);
    std::string page = markup_outside_comments(out.text);
    for (const char* tag : {"<script", "<iframe", "<frame", "<form", "<object", "<embed", "<base", "<meta"}) {
        if (page.find(tag) != std::string::npos) {
            std::abort();
        }
    }
    check_tags(page);
    return 0;
}

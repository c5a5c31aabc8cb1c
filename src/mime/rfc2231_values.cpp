#include "mime/rfc2231_values.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "common/character_mark.h"
#include "common/text.h"
#include "text/foreign_charset.h"
#include "text/japanese_text.h"
#include "text/jis_shift_jis.h"
#include "text/text_guess.h"
#include "mime/encoded_words.h"

namespace qavo {
namespace {

// RFC 2231 sections a value may be split into (name*0 to name*63); a later
// one is dropped, as is every section after a missing number.
constexpr std::size_t kMaxSections = 64;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A lead byte with a byte that can be its trail: a double-byte character,
// taken whole so that a trail byte such as "\" or "|" is no syntax.
bool double_byte_at(std::string_view text, std::size_t i) {
    return is_lead_byte(text[i]) && i + 1 < text.size() &&
           is_shift_jis_trail(static_cast<unsigned char>(text[i + 1]));
}

struct Parameter {
    std::string_view attribute;
    std::string value;
};

// Reads the next "attribute=value" item from text[at] on; false at the end.
// Items without "=" have an empty value. A quoted value runs to its closing
// quote (a backslash before a quote or a backslash stands for that byte) or
// to the end of the text; a plain value to a blank, ";" or quote.
bool next_parameter(std::string_view text, std::size_t& at, Parameter& item) {
    while (at < text.size() && (is_blank(text[at]) || text[at] == ';')) {
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    std::size_t begin = at;
    while (at < text.size() && text[at] != '=' && text[at] != ';' && !is_blank(text[at])) {
        at += double_byte_at(text, at) ? 2 : 1;
    }
    item.attribute = text.substr(begin, at - begin);
    item.value.clear();
    std::size_t after = at;
    while (after < text.size() && is_blank(text[after])) {
        ++after;
    }
    if (after == text.size() || text[after] != '=') {
        return true;
    }
    at = after + 1;
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    if (at < text.size() && text[at] == '"') {
        ++at;
        while (at < text.size() && text[at] != '"') {
            if (double_byte_at(text, at)) {
                item.value.append(text.substr(at, 2));
                at += 2;
                continue;
            }
            // "\" quotes a quote or itself; before anything else it is a
            // byte of the name (programs write Windows paths unquoted).
            if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) {
                ++at;
            }
            item.value += text[at++];
        }
        if (at < text.size()) {
            ++at;  // the closing quote
        }
        return true;
    }
    begin = at;
    while (at < text.size() && text[at] != ';' && text[at] != '"' && !is_blank(text[at])) {
        at += double_byte_at(text, at) ? 2 : 1;
    }
    item.value.assign(text.substr(begin, at - begin));
    return true;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_equal_nocase(a.data(), b.data(), a.size());
}

// An attribute split into its name and its RFC 2231 marks: "name*" is an
// extended value, "name*3" section 3, "name*3*" an extended section 3.
struct AttributeForm {
    std::string_view name;
    int section = -1;  // -1: not a section
    bool extended = false;
    bool valid = true;
};

AttributeForm attribute_form(std::string_view attribute) {
    AttributeForm form;
    std::size_t star = attribute.find('*');
    form.name = attribute.substr(0, star);
    if (star == std::string_view::npos) {
        return form;
    }
    std::string_view rest = attribute.substr(star + 1);
    if (rest.empty()) {
        form.extended = true;
        return form;
    }
    std::size_t digits = 0;
    int number = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 3) {
        number = number * 10 + (rest[digits] - '0');
        ++digits;
    }
    std::string_view tail = rest.substr(digits);
    form.valid = digits > 0 && (tail.empty() || tail == "*");
    form.section = number;
    form.extended = tail == "*";
    return form;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void append_percent_decoded(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = i + 2 < text.size() && text[i] == '%' ? hex_digit(text[i + 1]) : -1;
        int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += text[i];
        }
    }
}

// Splits "charset'language'rest" into the charset and the rest; a value
// without the two quotes is all rest.
std::string_view split_charset(std::string_view value, std::string_view& charset) {
    std::size_t first = value.find('\'');
    std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos) {
        charset = {};
        return value;
    }
    charset = value.substr(0, first);
    return value.substr(second + 1);
}

std::string as_shift_jis(std::string bytes, int kind) {
    bytes.resize(convert_to_shift_jis(bytes.data(), bytes.size(), kind));
    return bytes;
}

// Bytes that no label names.
std::string convert_raw(std::string bytes, RawParameterText raw) {
    if (raw == RawParameterText::shift_jis) {
        return bytes;
    }
    switch (guess_text_charset(bytes)) {
    case GuessedCharset::utf_8: {
        ForeignTextConverter converter;
        StringSink sink;
        if (converter.open("UTF-8")) {
            converter.convert(bytes, sink);
            converter.finish(sink);
        }
        return sink.text;
    }
    case GuessedCharset::euc_jp:
        bytes.resize(euc_line_to_shift_jis(bytes.data(), bytes.data(), bytes.size()));
        return bytes;
    case GuessedCharset::shift_jis:
    case GuessedCharset::none:
        break;
    }
    return bytes;
}

// Bytes in the charset an RFC 2231 value names.
std::string convert_labelled(std::string_view charset, std::string bytes, RawParameterText raw) {
    switch (charset_family(charset)) {
    case CharsetFamily::foreign: {
        ForeignTextConverter converter;
        if (!converter.open(charset)) {
            break;
        }
        StringSink sink;
        converter.convert(bytes, sink);
        converter.finish(sink);
        return sink.text;
    }
    case CharsetFamily::iso_2022_jp:
        return as_shift_jis(std::move(bytes), kShiftJisKind);
    case CharsetFamily::euc_jp:
        return as_shift_jis(std::move(bytes), kEucJpKind);
    case CharsetFamily::us_ascii:
    case CharsetFamily::shift_jis:
        return bytes;
    case CharsetFamily::unlabelled:
        break;
    }
    return convert_raw(std::move(bytes), raw);
}

// A plain value: its encoded words decoded (each in its own charset), or,
// without words, its raw bytes by their guess.
std::string convert_plain(const std::string& value, RawParameterText raw) {
    EncodedWord word;
    std::size_t at = value.find("=?");
    while (at != std::string::npos && !read_encoded_word(value, at, word)) {
        at = value.find("=?", at + 2);
    }
    if (at == std::string::npos) {
        return convert_raw(value, raw);
    }
    std::string decoded(value.size() * 3 + 16, '\0');
    decoded.resize(decode_encoded_words(value, decoded.data(), decoded.size(),
                                        raw == RawParameterText::guessed ? RawText::guessed
                                                                         : RawText::as_is));
    return as_shift_jis(std::move(decoded), kShiftJisKind);
}

struct Found {
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    std::array<std::optional<std::string>, kMaxSections> sections;
    std::array<bool, kMaxSections> section_extended{};
};

std::optional<std::string> parameter_value(std::string_view header_value, std::string_view name,
                                           RawParameterText raw) {
    // ISO-2022-JP stretches become Shift_JIS first: their 7-bit bytes could
    // otherwise be read as quotes and semicolons.
    std::string text = as_shift_jis(std::string(header_value), kShiftJisKind);
    Found found;
    std::size_t at = 0;
    Parameter item;
    while (next_parameter(text, at, item)) {
        AttributeForm form = attribute_form(item.attribute);
        if (!form.valid || !equal_nocase(form.name, name)) {
            continue;
        }
        if (form.section >= 0) {
            auto index = static_cast<std::size_t>(form.section);
            if (index < kMaxSections && !found.sections[index]) {
                found.sections[index] = item.value;
                found.section_extended[index] = form.extended;
            }
        } else if (form.extended) {
            found.extended = found.extended.value_or(item.value);
        } else {
            found.plain = found.plain.value_or(item.value);
        }
    }
    if (found.sections[0]) {
        std::string_view charset;
        std::string bytes;
        for (std::size_t i = 0; i < kMaxSections && found.sections[i]; ++i) {
            std::string_view section = *found.sections[i];
            if (!found.section_extended[i]) {
                bytes += section;
                continue;
            }
            if (i == 0) {
                section = split_charset(section, charset);
            }
            append_percent_decoded(section, bytes);
        }
        return found.section_extended[0] ? convert_labelled(charset, std::move(bytes), raw)
                                         : convert_plain(bytes, raw);
    }
    if (found.extended) {
        std::string_view charset;
        std::string_view rest = split_charset(*found.extended, charset);
        std::string bytes;
        append_percent_decoded(rest, bytes);
        return convert_labelled(charset, std::move(bytes), raw);
    }
    if (found.plain) {
        return convert_plain(*found.plain, raw);
    }
    return std::nullopt;
}

// Writes a value cut on a character; NUL bytes (which a percent-encoding
// may carry) are dropped.
bool write_value(std::string value, char* target, std::size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    std::size_t n = sjis_safe_length(value.data(), value.size(), capacity - 1);
    std::memcpy(target, value.data(), n);
    target[n] = '\0';
    return n > 0;
}

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

void shown_file_name(char* name) {
    std::string_view text(name);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t unit = text_unit_length(text, i);
        if (unit == 1 && is_path_separator(text[i])) {
            start = i + 1;
        }
        i += unit;
    }
    std::size_t kept = 0;
    for (std::size_t i = start; i < text.size();) {
        std::size_t unit = text_unit_length(text, i);
        auto c = static_cast<unsigned char>(text[i]);
        if (unit > 1 || (c >= 0x20 && c != 0x7F)) {
            std::memmove(name + kept, name + i, unit);
            kept += unit;
        }
        i += unit;
    }
    name[kept] = '\0';
}

bool find_parameter_value(std::string_view header_value, std::string_view name, RawParameterText raw,
                          char* target, std::size_t capacity) {
    std::optional<std::string> value = parameter_value(header_value, name, raw);
    if (!value) {
        if (capacity > 0) {
            target[0] = '\0';
        }
        return false;
    }
    return write_value(std::move(*value), target, capacity);
}

bool attachment_name(std::string_view content_type, std::string_view content_disposition, RawParameterText raw,
                     char* target, std::size_t capacity) {
    std::optional<std::string> name = parameter_value(content_type, "name", raw);
    if (!name || name->empty()) {
        name = parameter_value(content_disposition, "filename", raw);
    }
    if (!name || name->empty()) {
        name = parameter_value(content_type, "filename", raw);
    }
    if (!name) {
        if (capacity > 0) {
            target[0] = '\0';
        }
        return false;
    }
    name->erase(std::remove(name->begin(), name->end(), '\0'), name->end());
    // Widening at most doubles a byte.
    std::string widened(name->size() * 2 + 1, '\0');
    widened.resize(copy_widening(widened.data(), name->c_str(), widened.size()));
    return write_value(std::move(widened), target, capacity);
}

}  // namespace qavo

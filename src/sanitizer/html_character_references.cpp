/*
 * Decodes character references in attribute values into an intermediate text and writes that text
 * back as attribute source. decode_attribute_value copies bytes until it meets "&", then tries
 * decode_numeric or match_name, and both results go through append_code_point, which writes ASCII
 * as a byte and anything else as a mark. attribute_value_html reverses this: marks become
 * hexadecimal references and markup characters become named ones. The two directions meet in the
 * mark format, so append_code_point, read_code_point_mark and the writer must change together.
 */
#include "sanitizer/html_character_references.h"

#include <cstdint>

#include "common/hex_digits.h"
#include "common/text.h"

namespace qavo {
namespace {

// Names are compared with their case, since case can select another character: "dagger" and
// "Dagger" are two entries.
struct NamedReference {
    const char* name;
    char32_t code_point;
    bool legacy;  // also recognised without the closing ";"
};

// The names of the Latin-1 range, in code point order from U+00A0. Browsers
// accept all of them without the closing ";" (legacy references).
constexpr const char* kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Further names: the legacy ASCII ones, the names browsers give to ASCII
// punctuation and white space (these matter: "javascript&colon;"), and the
// common typographic and symbol names.
constexpr NamedReference kOtherNames[] = {
    {"amp", U'&', true}, {"AMP", U'&', true}, {"lt", U'<', true}, {"LT", U'<', true},
    {"gt", U'>', true}, {"GT", U'>', true}, {"quot", U'"', true}, {"QUOT", U'"', true},
    {"COPY", 0xA9, true}, {"REG", 0xAE, true},
    {"Tab", U'\t', false}, {"NewLine", U'\n', false}, {"excl", U'!', false},
    {"num", U'#', false}, {"dollar", U'$', false}, {"percnt", U'%', false},
    {"apos", U'\'', false}, {"lpar", U'(', false}, {"rpar", U')', false},
    {"ast", U'*', false}, {"midast", U'*', false}, {"plus", U'+', false},
    {"comma", U',', false}, {"period", U'.', false}, {"sol", U'/', false},
    {"colon", U':', false}, {"semi", U';', false}, {"equals", U'=', false},
    {"quest", U'?', false}, {"commat", U'@', false}, {"lsqb", U'[', false},
    {"lbrack", U'[', false}, {"bsol", U'\\', false}, {"rsqb", U']', false},
    {"rbrack", U']', false}, {"Hat", U'^', false}, {"lowbar", U'_', false},
    {"UnderBar", U'_', false}, {"grave", U'`', false}, {"DiacriticalGrave", U'`', false},
    {"lcub", U'{', false}, {"lbrace", U'{', false}, {"verbar", U'|', false},
    {"vert", U'|', false}, {"VerticalLine", U'|', false}, {"rcub", U'}', false},
    {"rbrace", U'}', false}, {"NonBreakingSpace", 0xA0, false},
    {"OElig", 0x152, false}, {"oelig", 0x153, false}, {"Scaron", 0x160, false},
    {"scaron", 0x161, false}, {"Yuml", 0x178, false}, {"fnof", 0x192, false},
    {"circ", 0x2C6, false}, {"tilde", 0x2DC, false}, {"ensp", 0x2002, false},
    {"emsp", 0x2003, false}, {"thinsp", 0x2009, false}, {"ZeroWidthSpace", 0x200B, false},
    {"zwnj", 0x200C, false}, {"zwj", 0x200D, false}, {"lrm", 0x200E, false},
    {"rlm", 0x200F, false}, {"ndash", 0x2013, false}, {"mdash", 0x2014, false},
    {"lsquo", 0x2018, false}, {"rsquo", 0x2019, false}, {"sbquo", 0x201A, false},
    {"ldquo", 0x201C, false}, {"rdquo", 0x201D, false}, {"bdquo", 0x201E, false},
    {"dagger", 0x2020, false}, {"Dagger", 0x2021, false}, {"bull", 0x2022, false},
    {"hellip", 0x2026, false}, {"permil", 0x2030, false}, {"prime", 0x2032, false},
    {"Prime", 0x2033, false}, {"lsaquo", 0x2039, false}, {"rsaquo", 0x203A, false},
    {"oline", 0x203E, false}, {"frasl", 0x2044, false}, {"euro", 0x20AC, false},
    {"trade", 0x2122, false}, {"larr", 0x2190, false}, {"uarr", 0x2191, false},
    {"rarr", 0x2192, false}, {"darr", 0x2193, false}, {"harr", 0x2194, false},
    {"minus", 0x2212, false}, {"infin", 0x221E, false}, {"ne", 0x2260, false},
    {"le", 0x2264, false}, {"ge", 0x2265, false}, {"loz", 0x25CA, false},
    {"spades", 0x2660, false}, {"clubs", 0x2663, false}, {"hearts", 0x2665, false},
    {"diams", 0x2666, false},
};

// Numeric references to 0x80-0x9F name Windows-1252 characters.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest name of the table at the start of `text`, as a browser
// matches it: a name with its ";" or, for legacy names, without.
struct NameMatch {
    // Stays 0 while nothing has matched, which decode_attribute_value takes as "leave the & as
    // text".
    std::size_t length = 0;  // bytes consumed, ";" included
    char32_t code_point = 0;
    bool with_semicolon = false;
};

// Offers one name to best, which changes only for a longer match, so the order of the tables does
// not decide. "copy;" gives length 5, and "copy=2" gives 4 without the semicolon.
void consider(std::string_view text, std::string_view name, char32_t code_point, bool legacy,
              NameMatch& best) {
    if (text.substr(0, name.size()) != name) {
        return;
    }
    if (text.size() > name.size() && text[name.size()] == ';') {
        if (name.size() + 1 > best.length) {
            best = {name.size() + 1, code_point, true};
        }
    } else if (legacy && name.size() > best.length) {
        // Names that are not legacy get nothing here: "colon" without its ";" stays text.
        best = {name.size(), code_point, false};
    }
}

// Expects the text behind the "&". It tries the whole of both tables, because a first hit need not
// be the longest.
NameMatch match_name(std::string_view text) {
    NameMatch best;
    for (std::size_t i = 0; i < std::size(kLatin1Names); ++i) {
        // The position in the list is the code point: "copy" is entry 9, so 0xA0 + 9 = 0xA9.
        // Inserting or leaving out a name would shift all those behind it.
        consider(text, kLatin1Names[i], static_cast<char32_t>(0xA0 + i), true, best);
    }
    for (const NamedReference& ref : kOtherNames) {
        consider(text, ref.name, ref.code_point, ref.legacy, best);
    }
    return best;
}

// Zero, surrogates and values beyond Unicode become U+FFFD, as the HTML standard has it.
char32_t numeric_code_point(std::uint32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0xFFFD;
    }
    if (value >= 0x80 && value <= 0x9F) {
        // "&#128;" gives U+20AC, the euro sign. Positions without a Windows-1252 character, such
        // as 0x81, map to themselves.
        return kWindows1252[value - 0x80];
    }
    return value;
}

// A numeric reference at raw[i] ("&#..."); returns false when it is none.
bool decode_numeric(std::string_view raw, std::size_t& i, std::string& out) {
    // The caller has seen "&#" at i, so the digits or an "x" start two bytes on.
    std::size_t p = i + 2;
    bool hex = p < raw.size() && (raw[p] == 'x' || raw[p] == 'X');
    if (hex) ++p;
    std::size_t digits_start = p;
    std::uint32_t value = 0;
    while (p < raw.size()) {
        int digit = hex ? hex_digit_value(raw[p]) : (raw[p] >= '0' && raw[p] <= '9' ? raw[p] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        // From this cap the next step gives at most 0x110000 * 16 + 15, which fits 32 bits, so a
        // digit run of any length ends as U+FFFD.
        if (value > 0x110000) value = 0x110000;  // stays out of range, never overflows
        ++p;
    }
    // "&#;" and "&#x;" are no references. i and out are untouched here, so the caller can write
    // the "&" as text.
    if (p == digits_start) {
        return false;
    }
    // The semicolon is optional: "&#58" decodes to ":" just as "&#58;" does.
    if (p < raw.size() && raw[p] == ';') ++p;
    append_code_point(out, numeric_code_point(value));
    i = p;
    return true;
}

}  // namespace

// For U+3042 the mark byte is followed by "3042;". The loop yields the digits from the lowest up,
// so they are buffered and written in reverse; eight places hold any 32-bit value.
void append_code_point(std::string& decoded, char32_t code_point) {
    if (code_point < 0x80) {
        decoded.push_back(static_cast<char>(code_point));
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    char hex[8];
    int n = 0;
    do {
        hex[n++] = kDigits[code_point & 0xF];
        code_point >>= 4;
    } while (code_point != 0);
    decoded.push_back(kCodePointMark);
    while (n > 0) decoded.push_back(hex[--n]);
    decoded.push_back(';');
}

// A well-formed mark moves i by at least three bytes and a stray byte moves it by one, a
// difference attribute_value_html relies on.
char32_t read_code_point_mark(std::string_view text, std::size_t& i) {
    constexpr std::size_t kMostDigits = 6;  // 10FFFF
    char32_t value = 0;
    std::size_t p = i + 1;
    // p - i is the number of the digit about to be read, so a seventh digit stops the loop and
    // then fails the test for ";".
    while (p < text.size() && p - i <= kMostDigits && hex_digit_value(text[p]) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_digit_value(text[p]));
        ++p;
    }
    if (p == i + 1 || p >= text.size() || text[p] != ';' || value > 0x10FFFF) {
        ++i;  // a stray byte of the mail, no mark: it alone is one bad character
        return 0xFFFD;
    }
    i = p + 1;
    return value;
}

// Makes a single pass whose output is not scanned again: "&amp;lt;" becomes the text "&lt;" and
// not "<".
std::string decode_attribute_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (is_lead_byte(c) && i + 1 < raw.size()) {
            out.append(raw.substr(i, 2));
            i += 2;
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '#') {
            // Only the "&" is written and passed; the "#" and what follows are then copied as
            // ordinary text.
            if (!decode_numeric(raw, i, out)) {
                out.push_back('&');
                ++i;
            }
            continue;
        }
        // The name starts behind the "&", hence i + 1 here and in the position after the match.
        NameMatch match = match_name(raw.substr(i + 1));
        std::size_t after = i + 1 + match.length;
        // In attributes a legacy name directly followed by "=" or a letter
        // or digit is left as text ("?a=1&copy=2" keeps its "&copy").
        bool historical = !match.with_semicolon && after < raw.size() &&
                          (raw[after] == '=' || is_ascii_alnum(raw[after]));
        if (match.length == 0 || historical) {
            out.push_back('&');
            ++i;
            continue;
        }
        append_code_point(out, match.code_point);
        i = after;
    }
    return out;
}

// Expects text in the form decode_attribute_value gives, not raw attribute source. The quotes
// around the value are left to the caller.
std::string attribute_value_html(std::string_view decoded) {
    std::string out;
    out.reserve(decoded.size() + 16);
    std::size_t i = 0;
    while (i < decoded.size()) {
        unsigned char c = static_cast<unsigned char>(decoded[i]);
        if (is_lead_byte(c) && i + 1 < decoded.size()) {
            out.append(decoded.substr(i, 2));
            i += 2;
            continue;
        }
        if (decoded[i] == kCodePointMark) {
            std::size_t start = i;
            read_code_point_mark(decoded, i);
            out += "&#x";
            // One byte of progress means no mark was there, so there are no digits to copy.
            if (i == start + 1) {
                out += "FFFD;";  // a stray byte, no mark
            } else {
                // The mark's own digits and ";" complete the reference: "3042;" behind the mark
                // byte becomes "&#x3042;".
                out.append(decoded.substr(start + 1, i - start - 1));  // digits and ";"
            }
            continue;
        }
        switch (c) {
            case '"': out += "&quot;"; break;
            // Without this, decoded text that happens to read "&lt;" would be decoded a second
            // time by the browser.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // Carriage return is among these: as a raw byte the HTML parser would turn it into
                // LF, while "&#xD;" keeps it.
                if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                    static const char kDigits[] = "0123456789ABCDEF";
                    out += "&#x";
                    // The leading digit is left out below 0x10: 0x0D gives "&#xD;" and 0x7F gives
                    // "&#x7F;".
                    if (c >= 16) out.push_back(kDigits[c >> 4]);
                    out.push_back(kDigits[c & 0xF]);
                    out.push_back(';');
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    return out;
}

}  // namespace qavo

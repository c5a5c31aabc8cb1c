/*
 * Translates single characters between CP932 codes, Unicode values, character marks and UTF-8. The
 * look-ups share one Tables object, which the first of them builds through iconv and which is only
 * read afterwards. Writing goes from a code point through to_shift_jis to bytes, with a character
 * mark where there is no code; reading takes marks first, then single bytes or pairs through
 * to_unicode. encode_utf8() stands apart and needs no table.
 */
#include "text/shift_jis_unicode.h"

#include <iconv.h>

#include <bit>
#include <iterator>
#include <memory>

#include "common/character_mark.h"
#include "common/text.h"
#include "text/jis_shift_jis.h"

namespace qavo {
namespace {

// Matches the byte order of the machine, so iconv can read and write a char32_t in place. Naming
// the order also keeps a byte order mark out of the output.
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Both directions for every 16-bit value. All of CP932 lies in the Basic
// Multilingual Plane, so a 16-bit Unicode value suffices for its characters.
struct Tables {
    // Indexed by the Unicode value, while to_unicode is indexed by the code. Together they take
    // 256 KiB, which is why tables() keeps the object on the heap.
    std::uint16_t to_shift_jis[0x10000];
    char16_t to_unicode[0x10000];
    // The few characters iconv writes as a code of another character.
    struct LookAlike {
        char16_t unicode;
        std::uint16_t code;
    };
    LookAlike look_alikes[16];
    std::size_t look_alike_count = 0;

    Tables() {
        // Every entry starts as "none", so characters iconv refuses, or a conversion it cannot
        // open, need no further handling.
        for (auto& code : to_shift_jis) {
            code = kNoShiftJisCode;
        }
        for (auto& c : to_unicode) {
            c = 0;
        }
        // Must run first: fill_to_shift_jis() checks each code against to_unicode.
        fill_to_unicode();
        fill_to_shift_jis();
    }

    // Every CP932 code that iconv reads as one character.
    void fill_to_unicode() {
        iconv_t cd = iconv_open(kUtf32, "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return;
        }
        for (unsigned code = 0; code < 0x100; ++code) {
            // A lead byte alone is no character, so its single-byte entry stays 0.
            if (!is_lead_byte(static_cast<unsigned char>(code))) {
                char byte = static_cast<char>(code);
                to_unicode[code] = read_one(cd, &byte, 1);
            }
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!is_lead_byte(static_cast<unsigned char>(lead))) {
                continue;
            }
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (is_shift_jis_trail(static_cast<unsigned char>(trail))) {
                    char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    to_unicode[lead << 8 | trail] = read_one(cd, pair, 2);
                }
            }
        }
        iconv_close(cd);
    }

    // The code iconv writes for each character of the Basic Multilingual
    // Plane. Asking iconv (rather than inverting the other table) keeps its
    // choice among duplicates (the NEC and IBM copies of some characters).
    // A code that reads back as another character is only a look-alike.
    void fill_to_shift_jis() {
        iconv_t cd = iconv_open("CP932", kUtf32);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return;
        }
        for (char32_t c = 0; c < 0x10000; ++c) {
            // Surrogates are not characters and have no code.
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            char out[4];
            char* in = reinterpret_cast<char*>(&c);
            std::size_t in_left = sizeof c;
            char* o = out;
            std::size_t out_left = sizeof out;
            if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
                // Clears what the failed character left in the descriptor before the next one is
                // tried.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            std::size_t n = sizeof out - out_left;
            auto b0 = static_cast<unsigned char>(out[0]);
            std::uint16_t code = kNoShiftJisCode;
            // Other single bytes are dropped, so a code below 0x100 in the table is ASCII or
            // half-width katakana.
            if (n == 1 && (b0 < 0x80 || is_half_width_kana(b0))) {
                code = b0;
            } else if (n == 2 && is_lead_byte(b0)) {
                code = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
            }
            if (code == kNoShiftJisCode) {
                continue;
            }
            // U+301C, for instance, is written as 0x8160, which reads back as U+FF5E, so it
            // becomes a look-alike. The yen sign's 0x5C is below 0x100 and enters neither list.
            // Once the array is full, further look-alikes are left out.
            if (to_unicode[code] == c) {
                to_shift_jis[c] = code;
            } else if (code >= 0x100 && look_alike_count < std::size(look_alikes)) {
                look_alikes[look_alike_count++] = {static_cast<char16_t>(c), code};
            }
        }
        iconv_close(cd);
    }

    // Returns 0 unless the bytes are used up and give exactly one 4-byte character that fits in 16
    // bits. The reset after each call keeps one code from affecting the next.
    static char16_t read_one(iconv_t cd, char* bytes, std::size_t length) {
        char32_t c = 0;
        char* in = bytes;
        std::size_t in_left = length;
        char* out = reinterpret_cast<char*>(&c);
        std::size_t out_left = sizeof c;
        std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (result == static_cast<std::size_t>(-1) || in_left != 0 || out_left != 0 || c > 0xFFFF) {
            return 0;
        }
        return static_cast<char16_t>(c);
    }
};

const Tables& tables() {
    // Built on first use; a static local is initialised once even when
    // several threads ask at the same time.
    static const std::unique_ptr<const Tables> built = std::make_unique<const Tables>();
    return *built;
}

}  // namespace

std::uint16_t shift_jis_code_of(char32_t code_point) {
    // The range check guards the index, as the table ends at 0xFFFF.
    return code_point < 0x10000 ? tables().to_shift_jis[code_point] : kNoShiftJisCode;
}

std::uint16_t shift_jis_look_alike(char32_t code_point) {
    const Tables& t = tables();
    for (std::size_t i = 0; i < t.look_alike_count; ++i) {
        if (t.look_alikes[i].unicode == code_point) {
            return t.look_alikes[i].code;
        }
    }
    return kNoShiftJisCode;
}

// Any 16-bit value is a valid index. kNoShiftJisCode gives 0, because no lead byte is above 0xFC.
char32_t unicode_of_shift_jis(std::uint16_t code) { return tables().to_unicode[code]; }

std::size_t write_shift_jis_character(char32_t code_point, char* out) {
    // ASCII needs no table, so it is written correctly even when iconv could not be opened.
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    std::uint16_t code = shift_jis_code_of(code_point);
    if (code == kNoShiftJisCode) {
        return write_character_mark(is_markable(code_point) ? code_point : kReplacementCharacter, out);
    }
    if (code < 0x100) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    put_code(out, code);
    return 2;
}

// The ranges only choose the length, so the caller must pass a real code point. U+3042 takes three
// bytes: 0xE0 | 3, 0x80 | 1 and 0x80 | 2, that is 0xE3 0x81 0x82.
std::size_t encode_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

TextCharacter read_text_character(std::string_view text, std::size_t at) {
    TextCharacter found;
    auto c = static_cast<unsigned char>(text[at]);
    if (c == static_cast<unsigned char>(kMarkEscape)) {
        // A result of 0 means no full mark begins here; otherwise it is the mark's length, and the
        // code point has been filled in.
        if (std::size_t mark = read_character_mark(text, at, found.code_point)) {
            found.length = mark;
            return found;
        }
        // An escape byte that starts no mark stands for itself. Only one whose mark may go on past
        // the end of the text is reported as incomplete.
        found.complete = !is_cut_character_mark(text, at);
        found.code_point = found.complete ? c : kReplacementCharacter;
        return found;
    }
    if (c < 0x80) {
        found.code_point = c;
        return found;
    }
    std::uint16_t code = c;
    if (is_lead_byte(c)) {
        if (at + 1 == text.size()) {
            found.complete = false;
            found.code_point = kReplacementCharacter;
            return found;
        }
        auto trail = static_cast<unsigned char>(text[at + 1]);
        // The length stays 1, so in 0x82 0x0A the line feed is not swallowed with the stray lead
        // byte.
        if (!is_shift_jis_trail(trail)) {
            found.code_point = kReplacementCharacter;
            return found;
        }
        code = static_cast<std::uint16_t>(c << 8 | trail);
        found.length = 2;
    }
    found.code_point = unicode_of_shift_jis(code);
    // NUL was returned above with the ASCII bytes, so 0 here can only mean an unassigned code. An
    // unassigned pair still takes its 2 bytes.
    if (found.code_point == 0) {
        found.code_point = kReplacementCharacter;
    }
    return found;
}

}  // namespace qavo

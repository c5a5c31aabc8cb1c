/*
 * Turns received Japanese bytes into Shift_JIS, either over the same buffer or into a separate
 * target, and judges which encoding a text has. The two EUC-JP paths share euc_character, which
 * hands back a code and a consumed length and leaves writing and stepping to its caller. The
 * in-place and the header converter each walk a text under a mode that escape sequences change,
 * the former with its own Mode, the latter with the JisMode that next_mail_text_unit maintains.
 * Both leave 7-bit katakana half-width; copy_widening is the step that makes them full-width.
 */
#include "text/japanese_text.h"

#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "text/jis_shift_jis.h"
#include "text/mail_text_cut.h"

namespace qavo {
namespace {

constexpr bool is_euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }
constexpr unsigned char kSingleShift2 = 0x8E;  // EUC-JP: a half-width katakana follows
constexpr unsigned char kSingleShift3 = 0x8F;  // EUC-JP: a JIS X 0212 character follows

// One EUC-JP multi-byte character at `s` (with `left` bytes available):
// returns how many bytes it takes, 0 when `s` does not start one, and puts
// its Shift_JIS code into `code`. Reads everything it needs before the caller
// writes, so the caller may convert in place.
std::size_t euc_character(const unsigned char* s, std::size_t left, std::uint16_t& code) {
    // Needs at least one byte. Each branch tests `left` before it looks past s[0], so a character
    // cut off by the end yields 0 and the caller copies its bytes singly. Taking 0x80 off both
    // bytes of a pair gives row and cell: B0 A1 becomes 30 21, and from that 889F.
    unsigned char c = s[0];
    if (left >= 2 && is_euc_byte(c) && is_euc_byte(s[1])) {
        code = jis_to_shift_jis(static_cast<unsigned char>(c - 0x80),
                                static_cast<unsigned char>(s[1] - 0x80));
        return 2;
    }
    if (c == kSingleShift2 && left >= 2 && is_half_width_kana(s[1])) {
        // 8E B6 8E DE is KA plus the voiced mark: 834A moves up by one to 834B and four bytes are
        // used. When s[3] does not combine, only two are used and the second 8E starts the next
        // character.
        unsigned char mark = (left >= 4 && s[2] == kSingleShift2) ? s[3] : 0;
        WideKana wide = widen_kana_shift_jis(s[1], mark);
        code = wide.code;
        return wide.mark_consumed ? 4 : 2;
    }
    if (c == kSingleShift3 && left >= 3 && is_euc_byte(s[1]) && is_euc_byte(s[2])) {
        code = kFullWidthSpaceShiftJis;
        return 3;
    }
    return 0;
}

// There is no shift-out state here, unlike in JisMode: 0x0E passes through the converter as an
// ordinary byte.
enum class Mode { ascii, two_byte, kana };

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t load8(const unsigned char* p) {
    std::uint64_t word;
    // memcpy allows any address, aligned or not. Byte order does not matter, as the mask tests the
    // same bit in each byte.
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Index of the first byte at or after `i` that has its high bit set, or
// `length`: ASCII runs are skipped eight bytes at a time.
std::size_t skip_ascii(const unsigned char* s, std::size_t i, std::size_t length) {
    while (i + 8 <= length && (load8(s + i) & kHighBits) == 0) {
        i += 8;
    }
    while (i < length && s[i] < 0x80) {
        ++i;
    }
    return i;
}

// The mode an ISO-2022-JP escape sequence ESC b1 b2 selects; false when the
// sequence is not one the system knows.
bool escape_mode(unsigned char b1, unsigned char b2, Mode& mode) {
    // `mode` is written only on a match. convert_to_shift_jis relies on this: it passes its live
    // mode and, on false, treats the ESC as a plain byte in that same mode.
    if (b1 == '$' && (b2 == 'B' || b2 == '@')) {
        mode = Mode::two_byte;
    } else if (b1 == '(' && (b2 == 'B' || b2 == 'J')) {
        mode = Mode::ascii;
    } else if (b1 == '(' && b2 == 'I') {
        mode = Mode::kana;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Jumps from one high byte to the next. An early return is final, while `verdict` is provisional
// and may be replaced by a later pair. 88 9F returns Shift_JIS at once because 0x88 is below 0xA1;
// A4 A2, where 0xA4 is no lead byte, sets EUC-JP and the scan goes on.
int guess_encoding(const char* text, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int verdict = kNoMultiByte;
    for (std::size_t i = 0; (i = skip_ascii(s, i, length)) < length; ++i) {
        unsigned char c = s[i];
        if (is_lead_byte(c) && i + 1 < length && is_shift_jis_trail(s[i + 1])) {
            if (c < 0xA1 || s[i + 1] < 0xA1) {
                return kShiftJisKind;
            }
            // Both bytes fit EUC-JP as well; go on from the second byte.
            verdict = kShiftJisKind;
            c = s[++i];
        }
        if (is_euc_byte(c) && i + 1 < length) {
            if (!is_euc_byte(s[i + 1])) {
                return kShiftJisKind;
            }
            verdict = kEucJpKind;
            ++i;
        }
    }
    return verdict;
}

// Reads at `in` and writes at `out` in one buffer. This works because no step writes more bytes
// than it consumes, so `out` never passes `in`.
std::size_t convert_to_shift_jis(char* text, std::size_t length, int kind) {
    // Counting a text without multi-byte characters as Shift_JIS lets plain ASCII and ISO-2022-JP
    // text take the memchr path below.
    if (kind == kGuessKind) {
        kind = guess_encoding(text, length) == kEucJpKind ? kEucJpKind : kShiftJisKind;
    }
    auto* s = reinterpret_cast<unsigned char*>(text);
    std::size_t in = 0;
    std::size_t out = 0;
    Mode mode = Mode::ascii;
    while (in < length) {
        if (mode == Mode::ascii && kind == kShiftJisKind) {
            // Shift_JIS text only changes at an escape sequence: move whole runs.
            const void* escape = std::memchr(s + in, kEscape, length - in);
            std::size_t run = (escape ? static_cast<const unsigned char*>(escape) : s + length) - (s + in);
            // Until something has been dropped, the run is already in place. After that, source
            // and destination may overlap, hence memmove.
            if (out != in) {
                std::memmove(s + out, s + in, run);
            }
            in += run;
            out += run;
            if (in == length) {
                break;
            }
        }
        if (mode == Mode::two_byte) {
            // Both bytes are checked here, which is what permits the unchecked arithmetic. An ESC,
            // a line end or a lone last byte stops the loop and is handled below.
            while (in + 1 < length && is_jis_byte(s[in]) && is_jis_byte(s[in + 1])) {
                put_code(text + out, jis_to_shift_jis_unchecked(s[in], s[in + 1]));
                in += 2;
                out += 2;
            }
            // Without this exit the code below would read s[length] and append a byte that is not
            // part of the text.
            if (in == length) {
                break;
            }
        }
        unsigned char c = s[in];
        // Tested ahead of the mode branches, so a sequence is recognised inside a stretch too.
        if (c == kEscape && length - in >= 3 && escape_mode(s[in + 1], s[in + 2], mode)) {
            in += 3;
            continue;
        }
        if (c == '\r' || c == '\n') {
            mode = Mode::ascii;
        } else if (mode == Mode::kana) {
            if (c >= 0x21 && c <= 0x5F) {
                // 0x31 becomes 0xB1; the shared copy below then writes it.
                c = static_cast<unsigned char>(c + 0x80);
            }
        } else if (mode == Mode::ascii && kind == kEucJpKind) {
            std::uint16_t code = 0;
            if (std::size_t used = euc_character(s + in, length - in, code)) {
                put_code(text + out, code);
                in += used;
                out += 2;
                continue;
            }
        }
        s[out++] = c;
        ++in;
    }
    s[out] = '\0';
    return out;
}

// Knows no modes, so an ESC is copied like other single bytes. euc_character has finished reading
// before put_code writes, which is what lets `target` equal `source`.
std::size_t euc_line_to_shift_jis(char* target, const char* source, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < length) {
        std::uint16_t code = 0;
        if (std::size_t used = euc_character(s + in, length - in, code)) {
            put_code(target + out, code);
            in += used;
            out += 2;
        } else {
            target[out++] = static_cast<char>(s[in++]);
        }
    }
    target[out] = '\0';
    return out;
}

std::size_t header_text_to_shift_jis(std::string_view text, char* target) {
    std::size_t out = 0;
    JisMode mode = JisMode::ascii;
    for (std::size_t at = 0; at < text.size();) {
        // The call moves `mode` on to the state after the unit, but how this unit's bytes are read
        // depends on the state before it.
        JisMode before = mode;
        MailTextUnit unit = next_mail_text_unit(text, at, mode);
        auto c = static_cast<unsigned char>(text[at]);
        // Length 3 guarantees that text[at + 1] exists. Asking for '$' or '(' keeps a character
        // mark, which starts with ESC '#', out of this case.
        bool escape_sequence = c == kEscape && unit.length == 3 && (text[at + 1] == '$' || text[at + 1] == '(');
        if (escape_sequence) {
            // switches the mode only
        } else if (before == JisMode::two_byte && unit.length == 2) {
            put_code(target + out, jis_to_shift_jis(c, static_cast<unsigned char>(text[at + 1])));
            out += 2;
        } else if (before == JisMode::two_byte && c >= 0x21 && c <= 0x7E) {
            // half a pair
        } else if (before == JisMode::katakana && c >= 0x21 && c <= 0x5F) {
            target[out++] = static_cast<char>(c + 0x80);
        } else {
            // Shift-out stretches land here as well: 0x0E, the 7-bit bytes and 0x0F are kept, a
            // form copy_widening understands. memcpy requires that `target` does not overlap
            // `text`.
            std::memcpy(target + out, text.data() + at, unit.length);
            out += unit.length;
        }
        at += unit.length;
    }
    target[out] = '\0';
    return out;
}

// One katakana byte can grow into two, so unlike the in-place conversion this copy needs a target
// apart from its source.
std::size_t copy_widening(char* target, const char* source, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const std::size_t room = capacity - 1;
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    std::size_t out = 0;
    bool shifted = false;
    // The half-width kana that byte `c` stands for in the current shift
    // state, 0 when it is none.
    auto kana_of = [&shifted](unsigned char c) -> unsigned char {
        if (shifted && c >= 0x21 && c <= 0x5F) {
            return static_cast<unsigned char>(c + 0x80);
        }
        return is_half_width_kana(c) ? c : 0;
    };
    while (*s != 0) {
        unsigned char c = *s;
        if (c == kShiftOut || c == kShiftIn) {
            shifted = c == kShiftOut;
            ++s;
            continue;
        }
        if (is_lead_byte(c)) {
            shifted = false;
            // Testing s[1] keeps the step of two from jumping over the terminating NUL.
            if (s[1] == 0 || out + 2 > room) {
                break;
            }
            target[out++] = static_cast<char>(c);
            target[out++] = static_cast<char>(s[1]);
            s += 2;
            continue;
        }
        if (unsigned char kana = kana_of(c)) {
            if (out + 2 > room) {
                break;
            }
            // The following byte goes through kana_of too, so a mark is found in either form:
            // shifted 36 5E reads as B6 DE and gives 834B. At the text's end s[1] is the NUL,
            // which combines with nothing.
            WideKana wide = widen_kana_shift_jis(kana, kana_of(s[1]));
            put_code(target + out, wide.code);
            out += 2;
            s += wide.mark_consumed ? 2 : 1;
            continue;
        }
        if (out + 1 > room) {
            break;
        }
        target[out++] = static_cast<char>(c);
        ++s;
    }
    target[out] = '\0';
    return out;
}

bool is_japanese_text(const char* text) {
    // Stops at the first hit without looking at a trail byte. ISO-2022-JP stretches are 7-bit, so
    // such text is recognised only after conversion.
    for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s != 0; ++s) {
        if (is_lead_byte(*s) || is_half_width_kana(*s)) {
            return true;
        }
    }
    return false;
}

}  // namespace qavo

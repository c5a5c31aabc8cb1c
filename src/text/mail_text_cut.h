// Where a received mail text may be cut. Header values stay in the
// character set they arrived in: ASCII and Shift_JIS bytes, mixed with
// ISO-2022-JP escape sequences and their 7-bit stretches. A value cut at its
// capacity must not end inside a double-byte character, inside an escape
// sequence or inside an open two-byte stretch: whatever is written after it
// (the page's own HTML, the next header line) would otherwise be read as part
// of the mail text. The walk here steps over such a text character by
// character and keeps track of the stretch it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/eight_bytes.h"
#include "common/fixed_text.h"
#include "common/text.h"

namespace qavo {

// The shift state of an ISO-2022-JP text.
enum class JisMode : std::uint8_t {
    ascii,      // ASCII, or Shift_JIS bytes outside any stretch
    two_byte,   // after ESC $ B or ESC $ @: JIS X 0208 pairs of 7-bit bytes
    katakana,   // after ESC ( I: JIS X 0201 katakana as 7-bit bytes
    shift_out,  // after the shift-out byte 0x0E: 7-bit katakana until 0x0F
};

// One character (or escape sequence) of a mail text.
struct MailTextUnit {
    std::size_t length = 1;
    bool complete = true;  // false: the text ends in the middle of it
};

// Every kind of unit: the step of next_mail_text_unit for the bytes that
// its inlined part leaves to it.
MailTextUnit mail_text_unit_in_full(std::string_view text, std::size_t at, JisMode& mode);

// Outside any stretch, a byte that begins neither an escape, a shift-out nor
// a double-byte character: a unit of its own.
inline bool is_plain_mail_text_byte(char c) { return c != '\x1B' && c != '\x0E' && !is_lead_byte(c); }

// The unit that starts at text[at] (at < text.size()) in `mode`; `mode`
// becomes the mode after it. ESC $ B, ESC $ @, ESC ( B, ESC ( J and ESC ( I
// are three-byte units that switch the mode; a character mark
// (common/character_mark.h) is one unit that keeps the mode; an ESC that
// starts none of them is a byte of its own, unless the text ends before the
// sequence could be told (ESC, ESC $, ESC ( or the beginning of a mark at
// its very end), which is an incomplete unit.
// In a two-byte stretch two 7-bit bytes form a pair; outside a stretch a
// Shift_JIS lead byte takes the next byte as its trail byte.
// Inlined for the byte that most units are, a plain one (every walk over a
// header takes this step for nearly every byte).
inline MailTextUnit next_mail_text_unit(std::string_view text, std::size_t at, JisMode& mode) {
    if (mode == JisMode::ascii && is_plain_mail_text_byte(text[at])) {
        return {};
    }
    return mail_text_unit_in_full(text, at, mode);
}

// Where the 7-bit text that begins at text[at] first holds a byte of 0x80
// or above, an ESC or a shift-out (the text's end if nowhere). Eight bytes
// are looked at in one step: most header text is such ASCII.
inline std::size_t seven_bit_plain_end(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        std::uint64_t v = load_eight_bytes(text.data() + at);
        if (any_high_bit(v) || any_byte_is(v, 0x1B) || any_byte_is(v, 0x0E)) {
            break;
        }
        at += 8;
    }
    while (at < text.size()) {
        auto b = static_cast<unsigned char>(text[at]);
        if (b >= 0x80 || b == 0x1B || b == 0x0E) {
            break;
        }
        ++at;
    }
    return at;
}

// Where the run of such one-byte units outside any stretch that begins at
// text[at] ends: most header text is one run, which the walks below cross
// in long strides instead of unit by unit.
inline std::size_t plain_mail_text_end(std::string_view text, std::size_t at) {
    for (;;) {
        at = seven_bit_plain_end(text, at);
        if (at == text.size() || !is_plain_mail_text_byte(text[at])) {
            return at;
        }
        ++at;  // an 8-bit byte of its own (half-width katakana)
    }
}

// The mode at the end of `text`, starting in `start`.
JisMode mail_text_end_mode(std::string_view text, JisMode start = JisMode::ascii);

// What returns a text from `mode` to ASCII: ESC ( B after an escape-sequence
// stretch, the shift-in byte 0x0F after a shift-out, nothing in ASCII.
std::string_view mail_text_close(JisMode mode);

// The longest prefix of `text` that, together with the bytes that return it
// to ASCII, fits into `limit` bytes and ends on a unit boundary. A text that
// fits whole keeps its last complete unit; an incomplete unit at its end is
// dropped.
struct MailTextCut {
    std::size_t length = 0;  // bytes of `text` kept
    std::string_view close;  // to be written after them
};
MailTextCut cut_mail_text(std::string_view text, std::size_t limit);

// Copies `text` into `target` (capacity bytes including the NUL) cut as
// above, closing an open stretch; returns the bytes written without the NUL.
std::size_t copy_mail_text(char* target, std::size_t capacity, std::string_view text);

template <std::size_t Capacity>
void assign_mail_text(FixedText<Capacity>& target, std::string_view text) {
    copy_mail_text(target.data(), Capacity, text);
    target.recount();
}

}  // namespace qavo
